// The probe on a real headless Sway (run_in_sway.sh starts it beside a private
// session bus), with real Wayland clients in front.
#include "platform/linux/sway_probe.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "child_process.hpp"
#include "contract/probe_contract.hpp"
#include "eventually.hpp"
#include "headless/temp_dir.hpp"
#include "recorded_day.hpp"

namespace hourloom {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;

std::string sway_socket() {
  const char* path = std::getenv("SWAYSOCK");
  return path == nullptr ? std::string() : std::string(path);
}

void swaymsg(const std::string& command) {
  ChildProcess run({"/usr/bin/swaymsg", command});
  EXPECT_EQ(run.wait_exit(), 0) << command << ": " << run.error_output();
}

// Wayland clients of their own names (copies of one helper), each in front in turn.
class SwayDesktop {
 public:
  explicit SwayDesktop(const fs::path& dir) : dir_(dir) {}

  std::string executable(const std::string& name) {
    const fs::path copy = dir_ / name;
    if (!fs::exists(copy)) fs::copy_file(HOURLOOM_TEST_WAYLAND_WINDOW, copy);
    return fs::canonical(copy).string();
  }

  // Opens a window of `name` on a workspace of its own and brings it to the front.
  bool open(const std::string& name, bool full_screen = false) {
    close(name);
    swaymsg("workspace " + std::to_string(++workspace_));
    std::vector<std::string> argv{executable(name)};
    if (full_screen) argv.push_back("--fullscreen");
    auto& client = clients_[name] = std::make_unique<ChildProcess>(argv);
    return client->read_line() == "ready";
  }

  void focus(const std::string& name) { swaymsg("[pid=" + std::to_string(clients_.at(name)->pid()) + "] focus"); }

  void close(const std::string& name) { clients_.erase(name); }
  void close_all() { clients_.clear(); }

 private:
  fs::path dir_;
  int workspace_ = 0;
  std::map<std::string, std::unique_ptr<ChildProcess>> clients_;
};

class SwayProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (sway_socket().empty()) GTEST_SKIP() << "no Sway: run under run_in_sway.sh";
  }

  hourloom::testing::TempDir dir;
  DesktopEntryNames naming{{dir.path() / "applications"}};
  SessionLock lock;
  SwayProbe probe{sway_socket(), naming, lock};
  SwayDesktop desktop{dir.path()};
  DisplayNameCache names;
};

class SwayStage final : public testing::ProbeStage {
 public:
  SwayStage(SwayProbe& probe, SwayDesktop& desktop) : probe_(probe), desktop_(desktop) {}
  ForegroundProbe& probe() override { return probe_; }
  bool show(testing::Situation situation) override {
    using testing::Situation;
    switch (situation) {
      case Situation::nothing_in_front: desktop_.close_all(); return true;
      case Situation::window: return desktop_.open("plain-client");
      case Situation::full_screen_window: return desktop_.open("plain-client", true);
      // Sway gives the process id of every client; the kernel decides what can be read of it.
      case Situation::unreadable_process: return false;
      case Situation::locked: return start_services({"--screensaver-active"});
      case Situation::unlocked: return start_services({});
    }
    return false;
  }
  std::string window_executable() override { return desktop_.executable("plain-client"); }
  std::string window_display_name() override { return "plain-client"; }
  bool eventually(const std::function<bool()>& condition) override { return testing::eventually(condition, std::chrono::seconds(10)); }

 private:
  bool start_services(std::vector<std::string> arguments) {
    services_.reset();
    arguments.insert(arguments.begin(), HOURLOOM_TEST_SESSION_SERVICES);
    services_ = std::make_unique<ChildProcess>(arguments);
    return services_->read_line() == "ready";
  }

  SwayProbe& probe_;
  SwayDesktop& desktop_;
  std::unique_ptr<ChildProcess> services_;
};

TEST_F(SwayProbeTest, KeepsEveryProbesRules) {
  SwayStage stage(probe, desktop);
  EXPECT_EQ(testing::check_probe_rules(stage), std::vector<std::string>{"an unreadable process is the protected application"});
}

TEST_F(SwayProbeTest, TwoClientsBroughtToTheFrontInTurnAreTwoSessions) {
  ASSERT_TRUE(desktop.open("first-client"));
  ASSERT_TRUE(desktop.open("second-client"));
  testing::RecordedDay day(probe);
  desktop.focus("first-client");
  day.ticks(5);
  desktop.focus("second-client");
  day.ticks(3);
  desktop.focus("first-client");
  day.ticks(2);
  day.finish();
  EXPECT_EQ(day.sessions(), (std::vector<testing::RecordedSession>{
                                {desktop.executable("first-client"), 0, 5},
                                {desktop.executable("second-client"), 5, 8},
                                {desktop.executable("first-client"), 8, 10},
                            }));
}

// The same scripted day gives the same summary here as on every other desktop.
TEST_F(SwayProbeTest, TheScriptedDayIsTheSameAsOnEveryDesktop) {
  for (const std::string& name : testing::kScriptedDayPrograms) ASSERT_TRUE(desktop.open(name));
  const auto focus = [&](const std::string& name) { desktop.focus(name); };
  EXPECT_EQ(testing::record_scripted_day(probe, focus), testing::reference_scripted_day());
}

TEST_F(SwayProbeTest, AFullScreenClientHidesTheWidget) {
  ASSERT_TRUE(desktop.open("plain-client"));
  testing::RecordedDay day(probe, /*widget_enabled=*/true);
  day.ticks(1);
  EXPECT_FALSE(day.widget_hidden_for_full_screen());
  ASSERT_TRUE(desktop.open("full-screen-client", true));
  EXPECT_TRUE(testing::eventually([&] {
    day.ticks(1);
    return day.widget_hidden_for_full_screen();
  }));
  desktop.close("full-screen-client");
  EXPECT_TRUE(testing::eventually([&] {
    day.ticks(1);
    return !day.widget_hidden_for_full_screen();
  }));
}

// The compositor tells us when the seat has had no input for a step; the
// time since then is counted on, and any input starts again from zero.
TEST_F(SwayProbeTest, IdleTimeFromTheCompositor) {
  swaymsg("seat seat0 cursor move 5 5");
  EXPECT_LT(probe.idle_milliseconds(), WaylandIdle::kStepMs);
  EXPECT_TRUE(testing::eventually([&] { return probe.idle_milliseconds() >= WaylandIdle::kStepMs + 300; }, std::chrono::seconds(10)));
  swaymsg("seat seat0 cursor move 5 5");
  EXPECT_TRUE(testing::eventually([&] { return probe.idle_milliseconds() == 0; }, std::chrono::seconds(5)));
}

TEST(SwayProbeFailure, ACompositorThatIsGoneGivesNothingRatherThanAWrongApplication) {
  DesktopEntryNames naming({});
  SessionLock lock;
  SwayProbe gone((std::filesystem::temp_directory_path() / "hourloom-no-such-sway.sock").string(), naming, lock);
  DisplayNameCache names;
  EXPECT_EQ(gone.read_foreground_app(names), std::nullopt);
  EXPECT_FALSE(gone.foreground_covers_monitor());
  EXPECT_TRUE(names.empty());
}

TEST(SwayTree, TheFocusedViewIsFoundAmongNestedAndFloatingContainers) {
  const auto tree = nlohmann::json::parse(R"({"type":"root","focused":false,"nodes":[
    {"type":"output","nodes":[{"type":"workspace","focused":false,"fullscreen_mode":1,
      "nodes":[{"type":"con","focused":false,"pid":10,"nodes":[]}],
      "floating_nodes":[{"type":"floating_con","focused":true,"pid":11,"app_id":"calc","fullscreen_mode":0,"nodes":[]}]}]}]})");
  const auto focus = focused_in_sway_tree(tree);
  ASSERT_TRUE(focus);
  EXPECT_EQ(focus->pid, 11u);
  EXPECT_EQ(focus->app_id, "calc");
  EXPECT_FALSE(focus->full_screen);

  const auto empty_workspace = nlohmann::json::parse(R"({"type":"root","nodes":[{"type":"workspace","focused":true,"fullscreen_mode":1}]})");
  EXPECT_EQ(focused_in_sway_tree(empty_workspace), std::nullopt) << "a workspace is not a window, even though it is 'full screen'";
  EXPECT_EQ(focused_in_sway_tree(nlohmann::json::parse(R"({"type":"con","focused":true,"pid":-1,"fullscreen_mode":2})"))->pid, std::nullopt);
  EXPECT_TRUE(focused_in_sway_tree(nlohmann::json::parse(R"({"type":"con","focused":true,"fullscreen_mode":2})"))->full_screen);
}

}  // namespace
}  // namespace hourloom
