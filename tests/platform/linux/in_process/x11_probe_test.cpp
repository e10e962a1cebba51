/*
 * Checks the X11 probe and the session lock against a real X server and session bus. Client
 * programs put up real windows, and the root window's _NET_ACTIVE_WINDOW property says which of
 * them is in front. The fixture keeps the probe, its lock, the name cache and the running clients
 * together. X11Stage turns the situations of the shared probe rules into such clients and screen
 * savers, so the same rules can be checked here.
 */
#include "platform/linux/x11_probe.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "child_process.hpp"
#include "contract/probe_contract.hpp"
#include "eventually.hpp"
#include "recorded_day.hpp"
#include "wayland_clients.hpp"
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
    // The client prints its window's id once the window is up, so waiting for the line lets the
    // caller ask the probe straight away. The check is an EXPECT because an ASSERT can't be used
    // in a function that returns a value.
    const auto window = clients.back()->read_line();
    EXPECT_TRUE(window) << clients.back()->error_output();
    return *clients.back();
  }

  // The property sits on the root window, which outlasts the clients, so a test that needs nothing
  // in front clears it first.
  void clear_active_window() { x.delete_property(x.root(), "_NET_ACTIVE_WINDOW"); }

  hourloom::testing::TempDir dir;
  fs::path applications = dir.path() / "applications";
  DesktopEntryNames naming{{applications}};
  SessionLock lock;
  // Built from `naming` and `lock`, which therefore have to be declared above it.
  X11Probe probe{naming, lock};
  DisplayNameCache names;
  testing::XDisplay x;
  // Held by pointer so that the references client() returns stay valid as the vector grows.
  // Declared last, so the clients end before the other members go.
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
  // Reading the application also filled the cache, under the key derived from its path.
  EXPECT_EQ(names.at(app->exe_key), app->display_name);
}

TEST_F(X11ProbeTest, DisplayNameComesFromTheDesktopEntryOnceARun) {
  fs::create_directories(applications);
  // The spaces around the name must be trimmed, and the "%U" after the command must not spoil the
  // match. The temporary stream closes at the end of the statement, so the file is complete before
  // the client starts.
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
  // Linux gives out no process ids this high, so nothing can be found under it. The result also
  // must not enter the name cache, as the next line checks.
  EXPECT_EQ(probe.read_foreground_app(names), protected_application());
  EXPECT_FALSE(names.contains(protected_application().exe_key));
}

TEST_F(X11ProbeTest, FullScreenWhenTheFrameCoversTheMonitor) {
  // The extents are left, right, top and bottom, and they widen the window to its frame. A window
  // at 10,30 of 1900 x 1040 with 10,10,30,10 spans 0 to 1920 and 0 to 1080 and covers the monitor;
  // with a top of 29 the frame starts at row 1 and doesn't. A frame may reach past the edges, but
  // a desktop window never counts, whatever its size.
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
    // Closing its input ends the client. Waiting for the exit keeps this window from being around
    // when the next case puts up its own.
    window.close_stdin();
    window.wait_exit();
  }
  clear_active_window();
  EXPECT_FALSE(probe.foreground_covers_monitor()) << "no active window";
}

TEST_F(X11ProbeTest, IdleTimeGrowsWithoutInput) {
  const std::uint32_t first = probe.idle_milliseconds();
  // Compared with the first reading and not with zero, since the server may have been idle for any
  // length of time before the test.
  EXPECT_TRUE(testing::eventually([&] { return probe.idle_milliseconds() >= first + 300; }, std::chrono::seconds(5)));
}

// The rules every probe keeps, on a real X server with real windows and a
// screen saver on the session bus.
class X11Stage final : public testing::ProbeStage {
 public:
  explicit X11Stage(X11Probe& probe, testing::XDisplay& x) : probe_(probe), x_(x) {}
  ForegroundProbe& probe() override { return probe_; }
  bool show(testing::Situation situation) override {
    using testing::Situation;
    switch (situation) {
      case Situation::nothing_in_front:
        // The window goes first, then the property that would otherwise still name it.
        client_.reset();
        x_.delete_property(x_.root(), "_NET_ACTIVE_WINDOW");
        return true;
      case Situation::window: return start_client({"--geometry", "10,10,300,200"});
      case Situation::full_screen_window: return start_client({"--geometry", "0,0,1920,1080"});
      case Situation::unreadable_process: return start_client({"--pid", "2147483000"});
      case Situation::locked:
      case Situation::unlocked:
        // The old screen saver has to be gone before the new one starts, as both would want the
        // same name on the bus.
        services_.reset();
        services_ = testing::start_screen_saver(situation == Situation::locked);
        return services_ != nullptr;
    }
    // The switch has no default, so a compiler can warn when a situation is added without a case;
    // such a value would end up here as not shown.
    return false;
  }
  std::string window_executable() override { return std::filesystem::canonical(kClient).string(); }
  std::string window_display_name() override { return "hourloom_test_x_client"; }
  bool eventually(const std::function<bool()>& condition) override { return testing::eventually(condition, std::chrono::seconds(10)); }

 private:
  bool start_client(std::vector<std::string> arguments) {
    // Ends the previous client first, so the stage has at most one window up at a time.
    client_.reset();
    arguments.insert(arguments.begin(), kClient);
    arguments.push_back("--activate");
    client_ = std::make_unique<ChildProcess>(arguments);
    // False when the client ended without reporting a window, which tells the rules that the
    // situation could not be set up.
    return client_->read_line().has_value();
  }

  X11Probe& probe_;
  testing::XDisplay& x_;
  std::unique_ptr<ChildProcess> client_;
  std::unique_ptr<ChildProcess> services_;
};

TEST_F(X11ProbeTest, KeepsEveryProbesRules) {
  EXPECT_FALSE(lock.locked()) << "nothing answers: not locked";
  X11Stage stage(probe, x);
  // The check returns the rules that were broken, so comparing with an empty list prints them on
  // failure.
  EXPECT_EQ(testing::check_probe_rules(stage), std::vector<std::string>{});
}

// The same scripted day gives the same summary here as on every other desktop.
TEST_F(X11ProbeTest, TheScriptedDayIsTheSameAsOnEveryDesktop) {
  std::map<std::string, xcb_window_t> windows;
  for (const std::string& name : testing::kScriptedDayPrograms) {
    // The probe identifies a program by its executable's path, so each scripted program is a copy
    // of the client under its own name.
    const fs::path copy = dir.path() / name;
    fs::copy_file(kClient, copy);
    clients.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{copy.string()}));
    const auto window = clients.back()->read_line();
    ASSERT_TRUE(window) << clients.back()->error_output();
    // Base 0 lets the number's prefix decide, so both 0x400001 and plain decimal are read
    // correctly.
    windows[name] = static_cast<xcb_window_t>(std::stoul(*window, nullptr, 0));
  }
  const auto focus = [&](const std::string& name) {
    // The copies were started without --activate; the script brings one to the front by naming its
    // window here.
    x.set_property32(x.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {windows.at(name)});
    // The change has to have reached the server before the recording looks at the active window.
    x.sync();
  };
  EXPECT_EQ(testing::record_scripted_day(probe, focus), testing::reference_scripted_day());
}

// Asked once a second all day, the lock follows the screen saver's signals
// rather than asking it each time: it must still see every change, and a
// screen saver that starts or ends later.
TEST_F(X11ProbeTest, LockFollowsTheScreenSaverAsItChangesComesAndGoes) {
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
    // The change arrives as a signal some time after the call returns, so the state is waited for.
    EXPECT_TRUE(testing::eventually([&] { return lock.locked(); }));
    set_active(false);
    EXPECT_TRUE(testing::eventually([&] { return !lock.locked(); }));
    set_active(true);
    // The lock must be seen as locked before the service ends; otherwise the unlocked state below
    // would prove nothing.
    ASSERT_TRUE(testing::eventually([&] { return lock.locked(); }));
    services.reset();  // the screen saver ends while active
    EXPECT_TRUE(testing::eventually([&] { return !lock.locked(); }));
  }
  // This one is already active when it appears and no SetActive call follows, so the lock has to
  // learn the state from its arrival.
  ChildProcess services({HOURLOOM_TEST_SESSION_SERVICES, "--screensaver-active"});
  ASSERT_EQ(services.read_line(), "ready") << services.error_output();
  EXPECT_TRUE(testing::eventually([&] { return lock.locked(); })) << "a screen saver that started active later";
}

}  // namespace
}  // namespace hourloom
