/*
 * Tests what the tracker learns from Windows: whether the desktop is locked, how long the user has
 * been idle, which program is in front and whether its window covers the monitor. The pure rules
 * run on plain values. The rest puts real windows in front, of this process or of a helper
 * program, and reads them back through Win32Probe. A fixture owns the window and skips its tests
 * where none can be made, and a stage built on the same windows runs the rules shared by all
 * probes.
 */
#include "platform/windows/win32_probe.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "contract/probe_contract.hpp"
#include "core/text_utf16.hpp"
#include "core/tracker/probe.hpp"
#include "platform/windows/autostart.hpp"
#include "test_support.hpp"

namespace hourloom::win32 {
namespace {

using testing::ChildProcess;
using testing::fixture;

TEST(DesktopName, OnlyDefaultInAnyAsciiCaseIsUnlocked) {
  struct Case {
    std::wstring name;
    bool locked;
  };
  // The whole name must match: a trailing space, a missing letter and the empty name all count as
  // locked. The accented letter shows that nothing beyond ASCII is folded.
  const Case cases[] = {
      {L"Default", false}, {L"DEFAULT", false}, {L"default", false}, {L"Winlogon", true},
      {L"Screen-saver", true}, {L"Default ", true}, {L"Defaul", true}, {L"", true},
      {L"D\u00C9FAULT", true},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_name_means_locked(c.name), c.locked) << utf16_to_utf8(c.name);
}

// Starting a program from a path beyond MAX_PATH crashes Wine's CreateProcess,
// so the 1024-unit limit cannot be shown here; a process that cannot be opened
// stands for the elevated ones Wine does not have.
TEST(ProcessImagePath, IsReadForThisProcessAndAbsentForOneThatCannotBeOpened) {
  EXPECT_EQ(process_image_path(GetCurrentProcessId()), current_executable_path());
  EXPECT_EQ(process_image_path(0xFFFFFFF0), std::nullopt);
}

TEST(InputDesktop, TheNormalDesktopIsNotLocked) { EXPECT_FALSE(Win32Probe().input_desktop_locked()); }

// Class names are compared whole and with their case, so neither a lower-case spelling nor a
// longer name that starts with WorkerW is taken for the desktop.
TEST(FullScreenRule, DesktopClassesAreNeverFullScreen) {
  EXPECT_TRUE(is_desktop_window_class(L"WorkerW"));
  EXPECT_TRUE(is_desktop_window_class(L"Progman"));
  EXPECT_FALSE(is_desktop_window_class(L"workerw"));
  EXPECT_FALSE(is_desktop_window_class(L"WorkerW2"));
  EXPECT_FALSE(is_desktop_window_class(L"Chrome_WidgetWin_1"));
}

TEST(FullScreenRule, TheWindowMustReachEveryEdgeOfTheMonitor) {
  const RECT monitor{0, 0, 1920, 1080};
  struct Case {
    const char* name;
    RECT window;
    bool covers;
  };
  // A RECT's right and bottom lie just past the last pixel, so 1919 leaves the last column
  // uncovered, and a window starting at 1920 touches the monitor without sharing a pixel.
  const Case cases[] = {
      {"equal", {0, 0, 1920, 1080}, true},
      {"larger on every side", {-8, -8, 1928, 1088}, true},
      {"short on the left", {1, 0, 1920, 1080}, false},
      {"short at the top", {0, 1, 1920, 1080}, false},
      {"short on the right", {0, 0, 1919, 1080}, false},
      {"short at the bottom", {0, 0, 1920, 1079}, false},
      {"on another monitor", {1920, 0, 3840, 1080}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(window_covers_monitor(c.window, monitor), c.covers) << c.name;
}

TEST(IdleTime, IsSmallAfterInputAndGrows) {
  INPUT moves[2]{};
  moves[0].type = moves[1].type = INPUT_MOUSE;
  moves[0].mi.dwFlags = moves[1].mi.dwFlags = MOUSEEVENTF_MOVE;
  // Without the absolute flag these are relative steps, and the second undoes the first; the
  // pointer hardly moves, yet the system counts input.
  moves[0].mi.dx = 1;
  moves[1].mi.dx = -1;
  ASSERT_EQ(SendInput(2, moves, sizeof(INPUT)), 2u);
  Win32Probe probe;
  const std::uint32_t just_after = probe.idle_milliseconds();
  EXPECT_LT(just_after, 2000u);
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  // The sleep is 120 ms but only 100 are asked for, which leaves room for a coarse tick. Input
  // from elsewhere during the sleep would restart the count.
  EXPECT_GE(probe.idle_milliseconds(), just_after + 100);
}

// The tests below need real top-level windows, which Wine makes only with a
// display (scripts/test-windows provides one with Xvfb).
class ForegroundWindow : public ::testing::Test {
 protected:
  // A skip here leaves out the test body, but TearDown still runs, which is why that checks for a
  // null window.
  void SetUp() override {
    if (!testing::can_create_windows()) GTEST_SKIP() << "no display for top-level windows";
  }
  void TearDown() override {
    if (window_ != nullptr) DestroyWindow(window_);
  }

  // A borderless window of this process, in front.
  HWND show_own_window(RECT rect) {
    // The handle goes into window_ for TearDown to destroy. A second call in one test would
    // overwrite it and leave the first window open, so tests move the window instead.
    window_ = CreateWindowExW(0, L"STATIC", L"probe test", WS_POPUP | WS_VISIBLE, rect.left, rect.top,
                              rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, nullptr, nullptr);
    if (window_ != nullptr) SetForegroundWindow(window_);
    return window_;
  }

  static RECT primary_monitor() {
    MONITORINFO info{};
    // GetMonitorInfoW fails unless the size is filled in first.
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcMonitor;
  }

  // Waits for a started program's window to come to the front.
  static bool wait_until_in_front(const ChildProcess& child) {
    WaitForInputIdle(child.handle(), 10000);
    // 500 tries 20 ms apart give the window ten more seconds after the program has become idle.
    for (int attempt = 0; attempt < 500; ++attempt) {
      // Stays 0 when nothing is in front, which matches no started child.
      DWORD owner = 0;
      GetWindowThreadProcessId(GetForegroundWindow(), &owner);
      if (owner == child.id()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  HWND window_ = nullptr;
};

TEST_F(ForegroundWindow, OwnWindowGivesThisExecutable) {
  ASSERT_NE(show_own_window({10, 10, 200, 100}), nullptr);
  DisplayNameCache names;
  const std::optional<ForegroundApp> app = Win32Probe().read_foreground_app(names);
  ASSERT_TRUE(app.has_value());
  EXPECT_EQ(app->executable_path, utf16_to_utf8(current_executable_path()));
  EXPECT_EQ(app->display_name, "win32_probe_tests");
  // The caller owns the cache; reading the app leaves its name there under the executable's key.
  EXPECT_EQ(names.count(app->exe_key), 1u);
}

TEST_F(ForegroundWindow, CoversTheMonitorOnlyWhenItReachesEveryEdge) {
  const RECT monitor = primary_monitor();
  ASSERT_NE(show_own_window(monitor), nullptr);
  Win32Probe probe;
  EXPECT_TRUE(probe.foreground_covers_monitor());

  // Starting 5 pixels outside and growing by 10 passes every edge by 5. SWP_NOZORDER makes the
  // null insert-after handle ignored, so the window stays in front.
  SetWindowPos(window_, nullptr, monitor.left - 5, monitor.top - 5, monitor.right - monitor.left + 10,
               monitor.bottom - monitor.top + 10, SWP_NOZORDER);
  EXPECT_TRUE(probe.foreground_covers_monitor());

  // One column short on the right is enough to lose the full-screen state.
  SetWindowPos(window_, nullptr, monitor.left, monitor.top, monitor.right - monitor.left - 1,
               monitor.bottom - monitor.top, SWP_NOZORDER);
  EXPECT_FALSE(probe.foreground_covers_monitor());
}

TEST_F(ForegroundWindow, AnotherProgramGivesItsPathKeyAndDescription) {
  const std::wstring helper = fixture(L"window_helper.exe").wstring();
  const ChildProcess child(helper, L"");
  ASSERT_TRUE(child.started());
  // The helper creates its window in its own time; reading earlier would give whichever program
  // was in front before.
  ASSERT_TRUE(wait_until_in_front(child));

  DisplayNameCache names;
  const std::optional<ForegroundApp> app = Win32Probe().read_foreground_app(names);
  ASSERT_TRUE(app.has_value());
  EXPECT_EQ(app->executable_path, utf16_to_utf8(helper));
  EXPECT_EQ(app->exe_key, exe_key_for_path(app->executable_path));
  EXPECT_EQ(app->display_name, "Hourloom window helper");
}

// The rules every probe keeps, with this process's own windows: Wine shows no
// lock screen and opens every process, so those situations cannot be made here.
class Win32Stage final : public hourloom::testing::ProbeStage {
 public:
  explicit Win32Stage(RECT monitor) : monitor_(monitor) {}
  ~Win32Stage() override { close(); }
  ForegroundProbe& probe() override { return probe_; }
  bool show(hourloom::testing::Situation situation) override {
    using hourloom::testing::Situation;
    // A false answer tells the rule check that the situation cannot be shown here. The first case
    // holds only if no other program's window comes to the front once the stage's own is closed.
    switch (situation) {
      case Situation::nothing_in_front: close(); return GetForegroundWindow() == nullptr;
      case Situation::window: return open({monitor_.left + 10, monitor_.top + 10, monitor_.left + 300, monitor_.top + 200});
      case Situation::full_screen_window: return open(monitor_);
      case Situation::unreadable_process:
      case Situation::locked: return false;
      case Situation::unlocked: return true;
    }
    return false;
  }
  std::string window_executable() override { return utf16_to_utf8(current_executable_path()); }
  std::string window_display_name() override { return "win32_probe_tests"; }

 private:
  bool open(RECT rect) {
    // The stage keeps one window at a time, so each situation starts without the previous one's
    // window.
    close();
    window_ = CreateWindowExW(0, L"STATIC", L"probe rules", WS_POPUP | WS_VISIBLE, rect.left, rect.top, rect.right - rect.left,
                              rect.bottom - rect.top, nullptr, nullptr, nullptr, nullptr);
    if (window_ != nullptr) SetForegroundWindow(window_);
    return window_ != nullptr;
  }
  void close() {
    if (window_ != nullptr) DestroyWindow(window_);
    // Cleared so that a second close, such as the destructor's, does not destroy the handle again.
    window_ = nullptr;
  }

  RECT monitor_;
  Win32Probe probe_;
  HWND window_ = nullptr;
};

TEST_F(ForegroundWindow, KeepsEveryProbesRules) {
  Win32Stage stage(primary_monitor());
  const std::vector<std::string> not_run = hourloom::testing::check_probe_rules(stage);
  for (const std::string& name : not_run) std::cout << "not shown under Wine: " << name << std::endl;
  // The rules left out are printed, and the bound makes the test fail when more of them drop out
  // unnoticed.
  EXPECT_LE(not_run.size(), 3u);
}

}  // namespace
}  // namespace hourloom::win32
