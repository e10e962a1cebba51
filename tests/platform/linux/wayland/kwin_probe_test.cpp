// The probe on a real headless KWin (run_in_kwin.sh starts it on the test's
// private session bus), with real Wayland clients in front.
#include "platform/linux/kwin_probe.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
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

std::string focus_script() { return std::string(kwin_focus_script()); }

bool long_tier() {
  const char* value = std::getenv("HOURLOOM_TEST_LONG");
  return value != nullptr && std::string(value) == "1";
}

class KWinProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    if (name != "KeepsEveryProbesRules" && !long_tier()) GTEST_SKIP() << "long tier: HOURLOOM_TEST_LONG=1";
    if (std::getenv("WAYLAND_DISPLAY") == nullptr) GTEST_SKIP() << "no KWin: run under run_in_kwin.sh";
    // A compositor started while the machine is busy can take a while to load and run the script.
    ASSERT_TRUE(testing::eventually([&] { return probe.reporting(); }, std::chrono::seconds(60)))
        << "the script never reported";
  }

  // Waits until the probe sees `executable` in front (or nothing, when empty).
  bool in_front(const std::string& executable) {
    return testing::eventually([&] {
      names.clear();
      const auto app = probe.read_foreground_app(names);
      return executable.empty() ? !app.has_value() : app && app->executable_path == executable;
    });
  }

  hourloom::testing::TempDir dir;
  DesktopEntryNames naming{{dir.path() / "applications"}};
  SessionLock lock;
  KWinProbe probe{focus_script(), naming, lock};
  // KWin gives the focus to a new window; bringing one back to the front is opening it again.
  testing::WaylandClients desktop{dir.path()};
  DisplayNameCache names;
};

TEST_F(KWinProbeTest, KeepsEveryProbesRules) {
  testing::WaylandStage stage(probe, desktop);
  EXPECT_EQ(testing::check_probe_rules(stage), std::vector<std::string>{"an unreadable process is the protected application"});
}

TEST_F(KWinProbeTest, TheScriptedDayIsTheSameAsOnEveryDesktop) {
  const auto focus = [&](const std::string& name) {
    ASSERT_TRUE(desktop.open(name));
    ASSERT_TRUE(in_front(desktop.executable(name)));
  };
  EXPECT_EQ(testing::record_scripted_day(probe, focus), testing::reference_scripted_day());
}

TEST_F(KWinProbeTest, OnlyKWinIsBelieved) {
  ASSERT_TRUE(desktop.open("plain-client"));
  ASSERT_TRUE(in_front(desktop.executable("plain-client")));
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  const std::string ours = g_dbus_connection_get_unique_name(bus);
  g_object_unref(bus);
  const std::string forged = R"({"pid":1,"fullScreen":true,"appId":"forged"})";
  ChildProcess gdbus({"/usr/bin/gdbus", "call", "--session", "--dest", ours, "--object-path", "/org/hourloom/Hourloom/KWinFocus", "--method",
                      "org.hourloom.Hourloom.KWinFocus.Focused", forged});
  std::optional<int> status;
  EXPECT_TRUE(testing::eventually([&] { return (status = gdbus.wait_exit(std::chrono::milliseconds(0))).has_value(); }));
  EXPECT_NE(status, 0) << "a caller other than KWin is refused";
  EXPECT_THAT(gdbus.error_output(), ::testing::HasSubstr("AccessDenied"));
  EXPECT_TRUE(in_front(desktop.executable("plain-client")));
  EXPECT_FALSE(probe.foreground_covers_monitor());
}

// KWin ending (a crash, the session ending) leaves nothing in front, not the
// last window it reported.
TEST_F(KWinProbeTest, WhenKWinIsGoneNothingIsInFront) {
  ASSERT_TRUE(desktop.open("plain-client"));
  ASSERT_TRUE(in_front(desktop.executable("plain-client")));
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                "GetConnectionUnixProcessID", g_variant_new("(s)", "org.kde.KWin"), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g_object_unref(bus);
  ASSERT_NE(reply, nullptr);
  guint32 kwin = 0;
  g_variant_get(reply, "(u)", &kwin);
  g_variant_unref(reply);
  ASSERT_EQ(::kill(static_cast<pid_t>(kwin), SIGTERM), 0);
  // While ending, KWin may still run our script once more, which reports that
  // nothing is active: nothing is in front before KWin has left the bus.
  EXPECT_TRUE(testing::eventually([&] { return !probe.reporting(); }));
  EXPECT_TRUE(in_front(""));
  EXPECT_FALSE(probe.foreground_covers_monitor());
}

// KWin offers ext-idle-notify-v1, which is taken before the older protocol:
// it says when the seat has had no input for a step, and the time since then
// is counted on. (Nothing here can give KWin input; the Sway test covers the
// way back to zero, which both protocols share.)
TEST_F(KWinProbeTest, IdleTimeFromTheCompositor) {
  EXPECT_LT(probe.idle_milliseconds(), WaylandIdle::kStepMs);
  EXPECT_TRUE(testing::eventually([&] { return probe.idle_milliseconds() >= WaylandIdle::kStepMs + 300; }, std::chrono::seconds(10)));
  const std::uint32_t first = probe.idle_milliseconds();
  EXPECT_TRUE(testing::eventually([&] { return probe.idle_milliseconds() >= first + 500; }, std::chrono::seconds(3)));
}

}  // namespace
}  // namespace hourloom
