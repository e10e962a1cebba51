#include "platform/linux/x11_probe.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "child_process.hpp"
#include "eventually.hpp"
#include "platform/linux/desktop_entry.hpp"
#include "headless/temp_dir.hpp"
#include "session_bus.hpp"
#include "x_display.hpp"

namespace hourloom {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;

const std::string kClient = HOURLOOM_TEST_X_CLIENT;

class X11ProbeTest : public ::testing::Test {
 protected:
  // Starts the test client with its window mapped; it stays until the test ends.
  ChildProcess& client(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), kClient);
    clients.push_back(std::make_unique<ChildProcess>(arguments));
    const auto window = clients.back()->read_line();
    EXPECT_TRUE(window) << clients.back()->error_output();
    return *clients.back();
  }

  void clear_active_window() { x.delete_property(x.root(), "_NET_ACTIVE_WINDOW"); }

  hourloom::testing::TempDir dir;
  fs::path applications = dir.path() / "applications";
  X11Probe probe{{applications}};
  DisplayNameCache names;
  testing::XDisplay x;
  std::vector<std::unique_ptr<ChildProcess>> clients;
};

TEST_F(X11ProbeTest, ForegroundApplicationIsTheActiveWindowsProcess) {
  clear_active_window();
  EXPECT_EQ(probe.read_foreground_app(names), std::nullopt) << "no active window";

  client({"--activate"});
  const auto app = probe.read_foreground_app(names);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->executable_path, fs::canonical(kClient).string());
  EXPECT_EQ(app->exe_key, exe_key_for_path(app->executable_path));
  EXPECT_EQ(app->display_name, "hourloom_test_x_client") << "no desktop entry: the file stem";
  EXPECT_EQ(names.at(app->exe_key), app->display_name);
}

TEST_F(X11ProbeTest, DisplayNameComesFromTheDesktopEntryOnceARun) {
  fs::create_directories(applications);
  std::ofstream(applications / "client.desktop") << "[Desktop Entry]\nType=Application\nName=  Test Client  \nExec="
                                                 << quote_exec_argument(kClient) << " %U\n";
  client({"--activate"});
  const auto app = probe.read_foreground_app(names);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->display_name, "Test Client");

  // Renaming the entry while the program runs changes nothing: the name is cached.
  std::ofstream(applications / "client.desktop") << "[Desktop Entry]\nType=Application\nName=Renamed\nExec=" << kClient << "\n";
  EXPECT_EQ(probe.read_foreground_app(names)->display_name, "Test Client");
}

TEST_F(X11ProbeTest, WindowsWithoutAReadableProcess) {
  // The server knows which local client made a window that does not name its process.
  client({"--activate", "--no-pid"});
  const auto unnamed = probe.read_foreground_app(names);
  ASSERT_TRUE(unnamed);
  EXPECT_EQ(unnamed->executable_path, fs::canonical(kClient).string());

  // A process that cannot be read (gone, or another user's) is the protected application.
  client({"--activate", "--pid", "2147483000"});
  EXPECT_EQ(probe.read_foreground_app(names), protected_application());
  EXPECT_FALSE(names.contains(protected_application().exe_key));
}

TEST_F(X11ProbeTest, FullScreenWhenTheFrameCoversTheMonitor) {
  struct Case {
    std::vector<std::string> arguments;
    bool full_screen;
  };
  // Xvfb's only monitor is 1920 x 1080 at the origin.
  const std::vector<Case> cases = {
      {{"--geometry", "0,0,1920,1080"}, true},
      {{"--geometry", "-10,-10,1940,1100"}, true},
      {{"--geometry", "0,0,1920,1079"}, false},
      {{"--geometry", "1,0,1919,1080"}, false},
      {{"--geometry", "10,30,1900,1040", "--frame-extents", "10,10,30,10"}, true},
      {{"--geometry", "10,30,1900,1040", "--frame-extents", "10,10,29,10"}, false},
      {{"--geometry", "0,0,1920,1080", "--desktop-type"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    auto arguments = c.arguments;
    arguments.push_back("--activate");
    ChildProcess& window = client(arguments);
    EXPECT_EQ(probe.foreground_covers_monitor(), c.full_screen);
    window.close_stdin();
    window.wait_exit();
  }
  clear_active_window();
  EXPECT_FALSE(probe.foreground_covers_monitor()) << "no active window";
}

TEST_F(X11ProbeTest, IdleTimeGrowsWithoutInput) {
  const std::uint32_t first = probe.idle_milliseconds();
  EXPECT_TRUE(testing::eventually([&] { return probe.idle_milliseconds() >= first + 300; }, std::chrono::seconds(5)));
}

TEST_F(X11ProbeTest, LockedWhileTheScreenSaverIsActive) {
  EXPECT_FALSE(SessionLock().locked()) << "nothing answers: not locked";
  {
    ChildProcess services({HOURLOOM_TEST_SESSION_SERVICES, "--screensaver-active"});
    ASSERT_EQ(services.read_line(), "ready") << services.error_output();
    EXPECT_TRUE(X11Probe({}).input_desktop_locked());
  }
  ChildProcess services({HOURLOOM_TEST_SESSION_SERVICES});
  ASSERT_EQ(services.read_line(), "ready") << services.error_output();
  EXPECT_FALSE(X11Probe({}).input_desktop_locked());
}

// Asked once a second all day, the lock follows the screen saver's signals
// rather than asking it each time: it must still see every change, and a
// screen saver that starts or ends later.
TEST_F(X11ProbeTest, LockFollowsTheScreenSaverAsItChangesComesAndGoes) {
  SessionLock lock;
  auto set_active = [](bool active) {
    std::string error;
    testing::call("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "SetActive",
                  g_variant_new("(b)", active), &error);
    EXPECT_EQ(error, "");
  };
  {
    auto services = std::make_unique<ChildProcess>(std::vector<std::string>{HOURLOOM_TEST_SESSION_SERVICES});
    ASSERT_EQ(services->read_line(), "ready") << services->error_output();
    set_active(true);
    EXPECT_TRUE(testing::eventually([&] { return lock.locked(); }));
    set_active(false);
    EXPECT_TRUE(testing::eventually([&] { return !lock.locked(); }));
    set_active(true);
    ASSERT_TRUE(testing::eventually([&] { return lock.locked(); }));
    services.reset();  // the screen saver ends while active
    EXPECT_TRUE(testing::eventually([&] { return !lock.locked(); }));
  }
  ChildProcess services({HOURLOOM_TEST_SESSION_SERVICES, "--screensaver-active"});
  ASSERT_EQ(services.read_line(), "ready") << services.error_output();
  EXPECT_TRUE(testing::eventually([&] { return lock.locked(); })) << "a screen saver that started active later";
}

}  // namespace
}  // namespace hourloom
