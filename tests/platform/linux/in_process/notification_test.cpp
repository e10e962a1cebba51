// The GTK desktop's notifications against a real notification server (dunst),
// on a bus of the test's own that offers no other service, so nothing on the
// machine is started behind the test's back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "eventually.hpp"
#include "headless/temp_dir.hpp"

namespace hourloom {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::eventually;

constexpr const char* kBusConfig = R"xml(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=@DIR@</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)xml";

constexpr const char* kNoServerLine = "Hourloom: no notification server on the session bus; notifications are not shown";

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path) << text;
}

class NotificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The bus's socket lives in the test's own folder and goes with it.
    std::string config = kBusConfig;
    config.replace(config.find("@DIR@"), 5, tmp.path().string());
    write_file(tmp.path() / "bus.conf", config);
    bus_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{HOURLOOM_DBUS_DAEMON, "--config-file=" + (tmp.path() / "bus.conf").string(), "--nofork", "--print-address=1"});
    const auto address = bus_->read_line();
    ASSERT_TRUE(address && !address->empty()) << bus_->error_output();
    environment_ = {{"DBUS_SESSION_BUS_ADDRESS", *address}};
  }

  // The notification server, printing every notification it shows. Its
  // context menu picks the entry that `choose` finds.
  void start_server(const std::string& choose) {
    write_file(tmp.path() / "choose.sh", "#!/bin/sh\ngrep -m1 '" + choose + "'\n");
    std::filesystem::permissions(tmp.path() / "choose.sh", std::filesystem::perms::owner_all);
    write_file(tmp.path() / "dunstrc", "[global]\ndmenu = " + (tmp.path() / "choose.sh").string() + "\n");
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{HOURLOOM_DUNST, "-conf", (tmp.path() / "dunstrc").string(), "-print"}, environment_);
  }

  // One notification as the server printed it: "key: value" lines up to the closing brace.
  std::map<std::string, std::string> shown() {
    std::map<std::string, std::string> fields;
    std::string section;
    while (auto line = server_->read_line()) {
      if (*line == "}") break;
      const auto trimmed = line->substr(line->find_first_not_of('\t') == std::string::npos ? 0 : line->find_first_not_of('\t'));
      if (trimmed.ends_with("{")) {
        section = trimmed.substr(0, trimmed.find(':'));
      } else if (section == "actions" && trimmed.starts_with("\"")) {
        // "key": "label"; the keys are GLib's own way of naming the program's actions.
        const auto label_start = trimmed.rfind(": \"");
        fields["action " + trimmed.substr(label_start + 3, trimmed.size() - label_start - 4)] = trimmed.substr(0, label_start);
      } else if (const auto colon = trimmed.find(": "); colon != std::string::npos) {
        fields[trimmed.substr(0, colon)] = trimmed.substr(colon + 2);
      }
    }
    return fields;
  }

  int run(const std::vector<std::string>& argv) {
    ChildProcess command(argv, environment_);
    return command.wait_exit(10s).value_or(-1);
  }

  hourloom::testing::TempDir tmp;
  std::map<std::string, std::string> environment_;
  std::unique_ptr<ChildProcess> bus_;
  std::unique_ptr<ChildProcess> server_;
};

TEST_F(NotificationTest, AServerShowsTitleBodyAndActionsAndTheChoiceComesBack) {
  start_server("^#Call ");
  ChildProcess notifier({HOURLOOM_TEST_NOTIFIER}, environment_);
  ASSERT_EQ(notifier.read_line(), "ready") << notifier.error_output();
  // The server owns its name once it has read its configuration: the first notification waits for it.
  ASSERT_TRUE(eventually([&] {
    return run({HOURLOOM_DUNSTCTL, "is-paused"}) == 0;
  }, 10s)) << server_->error_output();

  notifier.write_line("notify");
  ASSERT_EQ(notifier.read_line(), "sent");
  const auto fields = shown();
  EXPECT_EQ(fields.at("summary"), "'Hourloom'");
  EXPECT_EQ(fields.at("body"), "'You were away 10:05\u201310:47. What were you doing?'");
  // The body's click is the server's default action; the buttons follow by label.
  EXPECT_EQ(fields.at("action "), "\"default\"");
  for (const char* label : {"Meeting", "Call", "Break", "Don't count it"})
    EXPECT_TRUE(fields.contains(std::string("action ") + label)) << label;

  // The body's click, then a button chosen from the server's menu.
  EXPECT_EQ(run({HOURLOOM_DUNSTCTL, "action", "0"}), 0);
  EXPECT_EQ(notifier.read_line(), "clicked:") << notifier.error_output();
  notifier.write_line("notify");
  ASSERT_EQ(notifier.read_line(), "sent");
  shown();
  EXPECT_EQ(run({HOURLOOM_DUNSTCTL, "context"}), 0);
  EXPECT_EQ(notifier.read_line(), "clicked:call") << notifier.error_output();
  notifier.close_stdin();
  EXPECT_EQ(notifier.wait_exit(), 0);
  EXPECT_EQ(notifier.error_output(), "");
}

TEST_F(NotificationTest, WithoutAServerTheLogSaysSoOnceAndNothingElseHappens) {
  ChildProcess notifier({HOURLOOM_TEST_NOTIFIER}, environment_);
  ASSERT_EQ(notifier.read_line(), "ready") << notifier.error_output();
  for (int i = 0; i < 2; ++i) {
    notifier.write_line("notify");
    ASSERT_EQ(notifier.read_line(), "sent");
  }
  notifier.close_stdin();
  EXPECT_EQ(notifier.read_line(1s), std::nullopt) << "no click without a server";
  EXPECT_EQ(notifier.wait_exit(), 0);
  EXPECT_EQ(notifier.error_output(), std::string(kNoServerLine) + "\n");
}

}  // namespace
}  // namespace hourloom
