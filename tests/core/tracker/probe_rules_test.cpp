/*
 * Checks the rules shared by foreground probes: choosing a window's monitor and deciding whether
 * it is full screen, building the application record with its cached display name, and the common
 * rule check run against the scripted probe. The first two call the rule functions directly, while
 * the last drives a probe through a stage that puts it into each requested situation.
 */
#include "core/tracker/probe_rules.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "contract/probe_contract.hpp"
#include "headless/scripted_probe.hpp"

namespace hourloom {
namespace {

TEST(ProbeRules, AWindowIsFullScreenWhenItReachesEveryEdgeOfItsMonitor) {
  const ScreenRect left{0, 0, 1920, 1080};
  const ScreenRect right{1920, 0, 3200, 1024};
  const std::vector<ScreenRect> monitors{left, right};
  struct Case {
    const char* name;
    ScreenRect window;
    std::optional<ScreenRect> monitor;
    bool full_screen;
  };
  // The monitor with the larger overlap is chosen first, and only its edges count. The window from
  // x 1900 to 3200 has 20 columns on the left screen and 1280 on the right, so it is measured
  // against the right one and covers it.
  const Case cases[] = {
      {"equal to the monitor", {0, 0, 1920, 1080}, left, true},
      {"larger on every side", {-8, -8, 1928, 1088}, left, true},
      {"short on the left", {1, 0, 1920, 1080}, left, false},
      {"short at the top", {0, 1, 1920, 1080}, left, false},
      {"short on the right", {0, 0, 1919, 1080}, left, false},
      {"short at the bottom", {0, 0, 1920, 1079}, left, false},
      {"mostly on the second monitor", {1900, 0, 3200, 1024}, right, true},
      {"spanning both, more of the first", {0, 0, 3000, 1080}, left, true},
      {"on no monitor", {5000, 0, 6000, 100}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto monitor = monitor_of(c.window, monitors);
    EXPECT_EQ(monitor, c.monitor);
    // The left operand guards the dereference: a window on no monitor yields an empty optional and
    // counts as not full screen.
    EXPECT_EQ(monitor && covers_monitor(c.window, *monitor), c.full_screen);
  }
}

TEST(ProbeRules, AnExecutableIsNamedOnceARunAndAnUnreadableOneIsProtected) {
  DisplayNameCache names;
  int lookups = 0;
  const auto name_for = [&] {
    ++lookups;
    return std::string("Editor");
  };
  // The key is lower-cased, including the non-ASCII letter, while the path keeps its original
  // spelling.
  const ForegroundApp first = foreground_app_for(std::string("/opt/Ed/\xC3\x84" "dit"), names, name_for);
  EXPECT_EQ(first, (ForegroundApp{"/opt/ed/\xC3\xA4" "dit", "/opt/Ed/\xC3\x84" "dit", "Editor"}));
  EXPECT_EQ(foreground_app_for(std::string("/OPT/ED/\xC3\x84" "DIT"), names, name_for).display_name, "Editor");
  EXPECT_EQ(lookups, 1) << "one key for both spellings, named once";

  // An empty path gives the protected application and adds nothing to the cache, which still holds
  // one entry.
  EXPECT_EQ(foreground_app_for(std::optional<std::string>(), names, name_for), protected_application());
  EXPECT_EQ(names.size(), 1u);
}

// The scripted probe stands in for a desktop in every other test, so it keeps
// the same rules as the real ones.
class ScriptedStage final : public testing::ProbeStage {
 public:
  ForegroundProbe& probe() override { return probe_; }
  bool show(testing::Situation situation) override {
    using testing::Situation;
    // Set on every call, before the switch, because one probe serves all situations and an earlier
    // full-screen flag would otherwise linger.
    probe_.set_fullscreen(situation == Situation::full_screen_window);
    switch (situation) {
      case Situation::nothing_in_front: probe_.set_no_foreground(); return true;
      case Situation::window:
      case Situation::full_screen_window: probe_.set_foreground(window_executable(), window_display_name()); return true;
      case Situation::unreadable_process: probe_.set_protected_foreground(); return true;
      case Situation::locked: probe_.set_locked(true); return true;
      case Situation::unlocked: probe_.set_locked(false); return true;
    }
    // Reached only by a value outside the listed enumerators, since each case returns.
    return false;
  }
  std::string window_executable() override { return "/usr/bin/Editor"; }
  std::string window_display_name() override { return "The Editor"; }

 private:
  testing::ScriptedProbe probe_;
};

TEST(ProbeRules, TheScriptedProbeKeepsEveryProbesRules) {
  ScriptedStage stage;
  // Comparing with an empty list rather than testing a flag makes a failure print the returned
  // strings.
  EXPECT_EQ(testing::check_probe_rules(stage), std::vector<std::string>{});
}

}  // namespace
}  // namespace hourloom
