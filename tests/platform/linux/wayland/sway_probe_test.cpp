// The probe on a real headless Sway (run_in_sway.sh starts it beside a private
// session bus), with real Wayland clients in front.
#include "platform/linux/sway_probe.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "child_process.hpp"
#include "eventually.hpp"
#include "headless/temp_dir.hpp"
#include "recorded_day.hpp"
#include "wayland_clients.hpp"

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

class SwayProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (sway_socket().empty()) GTEST_SKIP() << "no Sway: run under run_in_sway.sh";
  }

  hourloom::testing::TempDir dir;
  DesktopEntryNames naming{{dir.path() / "applications"}};
  SessionLock lock;
  SwayProbe probe{sway_socket(), naming, lock};
  // Each window gets a workspace of its own: on a shared one a new window would end another's full screen.
  int workspace = 0;
  testing::WaylandClients desktop{dir.path(), [this] { swaymsg("workspace " + std::to_string(++workspace)); }};

  bool in_front(const std::string& name) {
    DisplayNameCache fresh;
    const auto app = probe.read_foreground_app(fresh);
    return app && app->executable_path == desktop.executable(name);
  }
  // A new window takes the focus when it maps, which may come after open()
  // returned; waiting for it keeps that late focus out of the recorded day.
  bool open(const std::string& name) {
    return desktop.open(name) && testing::eventually([&] { return in_front(name); });
  }
  // Given again until it holds, in case a window still took the focus since.
  void focus(const std::string& name) {
    ASSERT_TRUE(testing::eventually([&] {
      swaymsg("[pid=" + std::to_string(desktop.pid(name)) + "] focus");
      return in_front(name);
    })) << name << " never came to the front";
  }
  DisplayNameCache names;
};

TEST_F(SwayProbeTest, KeepsEveryProbesRules) {
  testing::WaylandStage stage(probe, desktop);
  EXPECT_EQ(testing::check_probe_rules(stage), std::vector<std::string>{"an unreadable process is the protected application"});
}

TEST_F(SwayProbeTest, TwoClientsBroughtToTheFrontInTurnAreTwoSessions) {
  ASSERT_TRUE(open("first-client"));
  ASSERT_TRUE(open("second-client"));
  testing::RecordedDay day(probe);
  focus("first-client");
  day.ticks(5);
  focus("second-client");
  day.ticks(3);
  focus("first-client");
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
  for (const std::string& name : testing::kScriptedDayPrograms) ASSERT_TRUE(open(name));
  const auto bring_to_front = [&](const std::string& name) { focus(name); };
  EXPECT_EQ(testing::record_scripted_day(probe, bring_to_front), testing::reference_scripted_day());
}

TEST_F(SwayProbeTest, AFullScreenClientHidesTheWidget) {
  ASSERT_TRUE(desktop.open("plain-client"));
  testing::check_full_screen_hides_the_widget(probe, desktop);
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
