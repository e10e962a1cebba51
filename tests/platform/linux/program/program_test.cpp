// The hourloom executable as a user meets it: started, closed, started again,
// driven from its tray and quit, on a private X server and session bus.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "child_process.hpp"
#include "core/storage/applications.hpp"
#include "core/storage/database.hpp"
#include "core/storage/projects.hpp"
#include "core/storage/sessions.hpp"
#include "core/storage/settings.hpp"
#include "eventually.hpp"
#include "platform/linux/desktop_entry.hpp"
#include "process_tree.hpp"
#include "session_bus.hpp"
#include "headless/temp_dir.hpp"
#include "x_display.hpp"

namespace hourloom {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::eventually;

constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemPath = "/StatusNotifierItem";

// Wall-clock time in milliseconds since the epoch, to be compared with the times stored for
// sessions.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Each test gets its own home directory and session services and talks to the program as the
// desktop would: through its tray item on the bus, its windows on the X server and its exit
// status. The database is opened directly to prepare a start or to check what was left behind.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services = std::make_unique<ChildProcess>(std::vector<std::string>{HOURLOOM_TEST_SESSION_SERVICES});
    ASSERT_EQ(services->read_line(), "ready") << services->error_output();
    ASSERT_TRUE(no_instance_running());
  }

  // A program that has just ended may still hold the instance's name on the
  // bus for a moment; a start then would hand over to it.
  static bool no_instance_running() {
    return eventually([] {
      const auto reply = testing::call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                                       g_variant_new("(s)", "org.hourloom.Hourloom"));
      // Starts as owned, and a missing reply counts as not free either, so the wait ends only on a
      // clear answer that nobody holds the name.
      gboolean owned = TRUE;
      if (reply) g_variant_get(reply.get(), "(b)", &owned);
      return reply && !owned;
    });
  }

  // Keeps the program's data, settings and cache inside the temporary home, away from those of
  // whoever runs the tests.
  std::map<std::string, std::string> environment() const {
    return {{"HOME", home.path().string()},
            {"XDG_DATA_HOME", (home.path() / "data").string()},
            {"XDG_CONFIG_HOME", (home.path() / "config").string()},
            {"XDG_CACHE_HOME", (home.path() / "cache").string()}};
  }
  // Follows XDG_DATA_HOME above; the two must change together, or the tests would prepare and read
  // a database the program doesn't use.
  fs::path data_dir() const { return home.path() / "data" / "org.hourloom.Hourloom"; }

  ChildProcess& start(std::vector<std::string> arguments = {}, std::map<std::string, std::string> changes = {}) {
    arguments.insert(arguments.begin(), HOURLOOM_EXECUTABLE);
    auto env = environment();
    // Changes win over the standard environment and may add variables to it.
    for (auto& [key, value] : changes) env[key] = value;
    programs.push_back(std::make_unique<ChildProcess>(arguments, env));
    return *programs.back();
  }

  // The name holds the process id, so process 4242 has org.kde.StatusNotifierItem-4242-1 and two
  // running programs can't be mistaken for each other.
  static std::string tray_name(const ChildProcess& program) { return "org.kde.StatusNotifierItem-" + std::to_string(program.pid()) + "-1"; }

  // Start-up has finished once the tray is registered and its menu answers:
  // the main loop has run past everything the start did.
  // The item registers before its menu is exported, so the menu is waited for
  // too; a program that ended stops the wait at once.
  bool ready(ChildProcess& program) {
    const auto up = [&] {
      return std::ranges::count(testing::registered_tray_items(), tray_name(program)) == 1 && !menu(program).empty();
    };
    eventually([&] { return !program.running() || up(); }, 30s);
    // The wait also ends when the program dies or time runs out, so its result is ignored and the
    // state is asked once more.
    return program.running() && up();
  }

  std::vector<testing::MenuEntry> menu(const ChildProcess& program) { return testing::menu_layout(tray_name(program), kMenuPath); }

  // An item of the menu or of one of its submenus.
  void click(const ChildProcess& program, const std::string& label) {
    std::vector<testing::MenuEntry> entries = menu(program);
    // Walks a second copy of the menu, because adding to `entries` while looping over it would
    // invalidate the loop. Children are added behind the top level, so a top-level entry wins when
    // a label occurs in both.
    for (const auto& top : menu(program)) entries.insert(entries.end(), top.children.begin(), top.children.end());
    for (const auto& entry : entries) {
      if (entry.label != label) continue;
      std::string error;
      testing::call(tray_name(program), kMenuPath, "com.canonical.dbusmenu", "Event",
                    g_variant_new("(isvu)", entry.id, "clicked", g_variant_new_int32(0), 0u), &error);
      EXPECT_EQ(error, "");
      return;
    }
    ADD_FAILURE() << "no menu item " << label;
  }

  void activate_tray(const ChildProcess& program) {
    testing::call(tray_name(program), kItemPath, "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 0, 0));
  }

  // Gives the title part of the tooltip, or "(none)" when the program doesn't answer, so it can be
  // polled and printed at any time.
  std::string tooltip(const ChildProcess& program) {
    const auto value = testing::get_property(tray_name(program), kItemPath, "org.kde.StatusNotifierItem", "ToolTip");
    if (!value) return "(none)";
    const gchar* title = nullptr;
    g_variant_get_child(value.get(), 2, "&s", &title);
    return title;
  }

  // The process id is matched as well as the title, since two instances would have windows of the
  // same name.
  std::optional<xcb_window_t> main_window(const ChildProcess& program) {
    return x.find_window("Hourloom", static_cast<std::uint32_t>(program.pid()));
  }

  // When the window is expected to stay hidden, the whole deadline passes before the answer, so
  // such callers give a short one.
  bool main_window_shown(const ChildProcess& program, std::chrono::milliseconds deadline = 15s) {
    return eventually([&] {
      const auto window = main_window(program);
      return window && x.viewable(*window);
    }, deadline);
  }

  // The database is closed again on return. Tests call this before starting the program, so the
  // value is there from its first read.
  void store_setting(const char* key, const char* value) {
    auto db = open_database(data_dir());
    ASSERT_TRUE(db) << db.error().message;
    ASSERT_TRUE(set_setting(*db, key, value));
  }

  hourloom::testing::TempDir home;
  testing::XDisplay x;
  std::unique_ptr<ChildProcess> services;
  // Declared last and so destroyed first: programs still running are ended before the services,
  // the X connection and the home directory go. The pointers keep the references from start()
  // valid as the list grows.
  std::vector<std::unique_ptr<ChildProcess>> programs;
};

TEST_F(ProgramTest, StartsMinimizedOnlyWithTheExactArgument) {
  // The argument counts anywhere in the list but has to match exactly: after "--other" it still
  // hides the window, while "--Minimized" and "--minimized=1" are ignored and the window shows.
  struct Case {
    std::vector<std::string> arguments;
    bool shown;
  };
  const std::vector<Case> cases = {
      {{"--minimized"}, false}, {{}, true}, {{"--Minimized"}, true}, {{"--minimized=1"}, true}, {{"--other", "--minimized"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    ChildProcess& program = start(c.arguments);
    ASSERT_TRUE(ready(program)) << program.error_output();
    if (c.shown) {
      EXPECT_TRUE(main_window_shown(program));
      const auto geometry = x.geometry(*main_window(program));
      ASSERT_TRUE(geometry);
      EXPECT_EQ(std::pair(geometry->width, geometry->height), std::pair(1180, 760));
    } else {
      // Spends the full second, giving a window that comes up late the time to be noticed.
      EXPECT_FALSE(main_window_shown(program, 1s));
    }
    program.stop();
    EXPECT_EQ(program.wait_exit(), 0) << program.error_output();
    // The next case starts another program, which would hand over to this one if the name were
    // still taken.
    ASSERT_TRUE(no_instance_running());
  }
}

// Asked for its usage or version, the program prints it and ends, even with
// an instance running: no window, no tray, no hand-over.
TEST_F(ProgramTest, HelpAndVersionPrintAndEndBeforeAnythingElse) {
  // Has to be fully up first, so that a start that handed over would have an instance to reach.
  ChildProcess& running = start({"--minimized"});
  ASSERT_TRUE(ready(running)) << running.error_output();
  const std::string version = std::string("hourloom ") + HOURLOOM_VERSION;
  // When both are asked for, the first one wins: "--version --help" prints the version. An
  // argument such as --minimized before them doesn't get in the way.
  const struct {
    std::vector<std::string> arguments;
    std::string first_line;
  } cases[] = {
      {{"--version"}, version},
      {{"--help"}, "usage: hourloom [--minimized]"},
      {{"--minimized", "--help"}, "usage: hourloom [--minimized]"},
      {{"--version", "--help"}, version},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    ChildProcess& asked = start(c.arguments);
    EXPECT_EQ(asked.read_line(), c.first_line);
    EXPECT_EQ(asked.wait_exit(), 0) << asked.error_output();
    // Nothing may go to the error output, so these runs must end before the start-up messages
    // other tests look for.
    EXPECT_EQ(asked.error_output(), "");
  }
  EXPECT_FALSE(main_window_shown(running, 1s)) << "the running instance was asked to show its window";
  running.stop();
  EXPECT_EQ(running.wait_exit(), 0) << running.error_output();
}

TEST_F(ProgramTest, ClosingHidesTheWindowAndTheTrayBringsItBack) {
  ChildProcess& program = start();
  ASSERT_TRUE(ready(program)) << program.error_output();
  ASSERT_TRUE(main_window_shown(program));
  // Asks the window to close as a window manager would, so the program itself decides what closing
  // means.
  x.request_close(*main_window(program));
  EXPECT_TRUE(eventually([&] { return !x.viewable(*main_window(program)); }));
  // The menu is served by the program, so an answer shows that it is still running.
  EXPECT_FALSE(menu(program).empty()) << "the program ended with its window";

  activate_tray(program);
  EXPECT_TRUE(main_window_shown(program));
  x.request_close(*main_window(program));
  EXPECT_TRUE(eventually([&] { return !x.viewable(*main_window(program)); }));
  // The same result by the second way in: first a click on the icon, now the menu's own entry.
  click(program, "Open Hourloom");
  EXPECT_TRUE(main_window_shown(program));
}

// The GL driver's libraries the process has mapped (Mesa's or another
// vendor's, through the GL dispatch library's vendor modules). Since Mesa
// 24.2 the files under dri/ are stubs and the driver proper is one
// libgallium library beside them.
std::vector<std::string> gl_driver_libraries(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::vector<std::string> found;
  for (std::string line; std::getline(maps, line);) {
    // A mapped file's path stands at the end of its line. Lines without a slash, such as those for
    // the heap or anonymous memory, name no file.
    const auto slash = line.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string name = line.substr(slash + 1);
    // "/dri/" is looked for in the whole path, the other patterns only at the start of the file
    // name.
    const bool driver = line.find("/dri/") != std::string::npos || name.starts_with("libGLX_") || name.starts_with("libEGL_") ||
                        name.starts_with("libgallium");
    // A library is mapped in several pieces, each on a line of its own, but is listed once.
    if (driver && std::ranges::find(found, name) == found.end()) found.push_back(name);
  }
  return found;
}

// The web engine would load the GL driver into the program when it starts a
// web process, only to name the GPU its pages share buffers on; they share
// none, so the driver must stay out even once the window's page runs.
TEST_F(ProgramTest, InTheTrayAloneNoWebEngineRunsAndTheProgramNeverLoadsAGlDriver) {
  ChildProcess& program = start({"--minimized"});
  // The zero wait only fetches the status of a program that has ended; -1000 stands for one
  // without a status.
  ASSERT_TRUE(ready(program)) << program.error_output() << " (ended with " << program.wait_exit(0ms).value_or(-1000) << ")";
  // The condition is never true, so this waits the full second and gives a late web process or
  // driver the time to show up.
  eventually([] { return false; }, 1s);
  EXPECT_EQ(testing::web_engine_processes(program.pid()), 0) << ::testing::PrintToString(testing::descendant_names(program.pid()));
  EXPECT_THAT(gl_driver_libraries(program.pid()), ::testing::IsEmpty());
  click(program, "Open Hourloom");
  EXPECT_TRUE(main_window_shown(program));
  // The driver would come in with the start of a web process, so one has to be running before its
  // absence means anything.
  EXPECT_TRUE(eventually([&] { return testing::web_engine_processes(program.pid()) >= 1; }));
  eventually([] { return false; }, 1s);
  EXPECT_THAT(gl_driver_libraries(program.pid()), ::testing::IsEmpty()) << "with the web engine running";
}

// The widget is how many leave the program all day: its own window (one that
// may ask for an alpha visual) and page keep the driver out as well.
TEST_F(ProgramTest, WithTheWidgetShownTheProgramNeverLoadsAGlDriver) {
  store_setting(setting_keys::kWidgetEnabled, "1");
  // Started minimized, so the main window stays hidden and the web process awaited below comes
  // with the widget.
  ChildProcess& program = start({"--minimized"});
  ASSERT_TRUE(ready(program)) << program.error_output();
  EXPECT_TRUE(eventually([&] {
    const auto widget = x.find_window("Hourloom widget", static_cast<std::uint32_t>(program.pid()));
    return widget && x.viewable(*widget);
  }));
  EXPECT_TRUE(eventually([&] { return testing::web_engine_processes(program.pid()) >= 1; }));
  eventually([] { return false; }, 1s);
  EXPECT_THAT(gl_driver_libraries(program.pid()), ::testing::IsEmpty());
}

TEST_F(ProgramTest, SecondStartShowsTheRunningInstance) {
  ChildProcess& first = start({"--minimized"});
  ASSERT_TRUE(ready(first)) << first.error_output();
  // A second start shows the window even with --minimized, which applies to the program's own
  // start and not to a hand-over.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--minimized"}, std::vector<std::string>{}}) {
    ChildProcess& second = start(arguments);
    EXPECT_EQ(second.wait_exit(15s), 0) << second.error_output();
    EXPECT_TRUE(main_window_shown(first));
    // Hides the window again so that the next round has to bring it back itself.
    x.request_close(*main_window(first));
    EXPECT_TRUE(eventually([&] { return !x.viewable(*main_window(first)); }));
  }
  // Exactly one item, the first program's: the second starts left none behind.
  EXPECT_THAT(testing::registered_tray_items(), ::testing::ElementsAre(tray_name(first))) << "a second tray icon";
}

TEST_F(ProgramTest, TrayShowsTheStateAndQuitEndsTheProgram) {
  ChildProcess& program = start({"--minimized"});
  ASSERT_TRUE(ready(program)) << program.error_output();
  // No consent has been stored in this fresh home, so tracking is off, and "Pause tracking" is
  // greyed out in the menu below.
  EXPECT_TRUE(eventually([&] { return tooltip(program) == "Hourloom · tracking off"; })) << tooltip(program);
  const auto entries = menu(program);
  std::vector<std::pair<std::string, bool>> labels;
  for (const auto& entry : entries) labels.emplace_back(entry.label, entry.enabled);
  EXPECT_EQ(labels, (std::vector<std::pair<std::string, bool>>{{"Open Hourloom", true}, {"Pause tracking", false}, {"Show widget", true},
                                                               {"Project", true}, {"-", true}, {"Settings", true}, {"-", true},
                                                               {"Quit Hourloom", true}}));
  click(program, "Quit Hourloom");
  EXPECT_EQ(program.wait_exit(15s), 0) << program.error_output();
}

TEST_F(ProgramTest, TheTraysProjectMenuChoosesWhatNewTimeGoesTo) {
  {
    // The block closes the database before the program starts and opens it itself.
    auto db = open_database(data_dir());
    ASSERT_TRUE(db) << db.error().message;
    ASSERT_TRUE(set_setting(*db, setting_keys::kTrackingConsented, "1"));
    ASSERT_TRUE(create_project(*db, "Client", "#336699", 0));
  }
  ChildProcess& program = start({"--minimized"});
  ASSERT_TRUE(ready(program)) << program.error_output();
  // Puts a star before the checked choice, so one list of texts shows both the order and the
  // selection: "*No project" is chosen, "Client" is not.
  auto choices = [&] {
    std::vector<std::string> result;
    for (const auto& entry : menu(program)) {
      if (entry.label != "Project") continue;
      for (const auto& choice : entry.children) result.push_back((choice.checked ? "*" : "") + choice.label);
    }
    return result;
  };
  using Choices = std::vector<std::string>;
  EXPECT_TRUE(eventually([&] { return choices() == Choices{"*No project", "Client"}; })) << ::testing::PrintToString(choices());
  // Finds the entry inside the submenu, as click() also searches the children.
  click(program, "Client");
  EXPECT_TRUE(eventually([&] { return tooltip(program) == "Hourloom · tracking · Client"; })) << tooltip(program);
  EXPECT_TRUE(eventually([&] { return choices() == Choices{"No project", "*Client"}; })) << ::testing::PrintToString(choices());
  click(program, "Quit Hourloom");
  EXPECT_EQ(program.wait_exit(15s), 0) << program.error_output();
}

TEST_F(ProgramTest, RecordsTheActiveWindowsProgramAndClosesItsSessionOnQuit) {
  // Resolved to its real path, because the recorded path is compared with it as text.
  const std::string client_path = fs::canonical(HOURLOOM_TEST_X_CLIENT).string();
  const fs::path applications = home.path() / "data" / "applications";
  fs::create_directories(applications);
  std::ofstream(applications / "test-client.desktop") << "[Desktop Entry]\nType=Application\nName=Test Client\nExec="
                                                      << quote_exec_argument(client_path) << "\n";
  // Consent, the desktop entry and an active client are all in place before the start, so the
  // first thing seen is the client with its proper name.
  store_setting("tracking_consented", "1");
  ChildProcess client({HOURLOOM_TEST_X_CLIENT, "--activate"});
  ASSERT_TRUE(client.read_line()) << client.error_output();

  ChildProcess& program = start({"--minimized"});
  ASSERT_TRUE(ready(program)) << program.error_output();
  EXPECT_TRUE(eventually([&] { return tooltip(program) == "Hourloom · tracking"; })) << tooltip(program);

  // Opens the database anew for each look while the program is writing to it; a failure to open or
  // read counts as not recorded yet and is tried again.
  auto recorded = [&]() -> std::optional<ApplicationRow> {
    auto db = open_database(data_dir());
    if (!db) return std::nullopt;
    const auto apps = list_applications(*db);
    if (!apps) return std::nullopt;
    for (const auto& app : *apps) {
      if (app.executable_path == client_path) return app;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(eventually([&] { return recorded().has_value(); }, 20s)) << program.error_output();
  const ApplicationRow app = *recorded();
  EXPECT_EQ(app.display_name, "Test Client");
  EXPECT_THAT(program.error_output(), ::testing::HasSubstr("Hourloom: foreground probe x11 ("));

  // Taken before the click, so the end of the session can be compared with the moment of quitting.
  const std::int64_t quit_at = now_ms();
  click(program, "Quit Hourloom");
  ASSERT_EQ(program.wait_exit(15s), 0) << program.error_output();

  auto db = open_database(data_dir());
  ASSERT_TRUE(db);
  // Sessions are clipped to the window asked for; from zero to a minute past now leaves these
  // whole.
  const auto sessions = sessions_in_window(*db, 0, now_ms() + 60'000);
  ASSERT_TRUE(sessions);
  std::vector<ClippedSession> of_client;
  std::ranges::copy_if(*sessions, std::back_inserter(of_client), [&](const ClippedSession& s) { return s.application_id == app.id; });
  // One unbroken stretch in front must make one session, not several.
  ASSERT_EQ(of_client.size(), 1u);
  // Quitting has to write the real end. With a quit at 10,000 ms the session must end at 8,500 or
  // later; the slack allows for a client last seen shortly before.
  EXPECT_GE(of_client[0].end_ms, quit_at - 1500) << "the session kept the end of its last extension";
  EXPECT_LE(of_client[0].end_ms, now_ms());
}

// On a Wayland desktop the X server sees only some windows: recording what it
// sees would be wrong, so nothing is recorded and the reason is given.
TEST_F(ProgramTest, OnAWaylandDesktopWithoutAWayInRecordsNothingAndSaysWhy) {
  // With consent given and a client in front, the missing view of the desktop is the only reason
  // left for recording nothing.
  store_setting("tracking_consented", "1");
  ChildProcess client({HOURLOOM_TEST_X_CLIENT, "--activate"});
  ASSERT_TRUE(client.read_line()) << client.error_output();
  // The display name belongs to no running compositor, while the X server stays reachable, so the
  // program's own windows still have somewhere to go.
  ChildProcess& program = start({"--minimized"}, {{"XDG_SESSION_TYPE", "wayland"},
                                                   {"XDG_CURRENT_DESKTOP", "GNOME"},
                                                   {"WAYLAND_DISPLAY", "hourloom-no-compositor"}});
  ASSERT_TRUE(ready(program)) << program.error_output();
  EXPECT_THAT(program.error_output(), ::testing::HasSubstr("Hourloom: windows through XWayland"));
  EXPECT_THAT(program.error_output(), ::testing::HasSubstr("Hourloom: foreground probe none (GNOME on Wayland: GNOME Shell does not answer"));
  // There is no event to wait for when nothing should happen, so a wrong recording gets three
  // seconds to appear.
  std::this_thread::sleep_for(3s);
  click(program, "Quit Hourloom");
  ASSERT_EQ(program.wait_exit(15s), 0) << program.error_output();
  auto db = open_database(data_dir());
  ASSERT_TRUE(db);
  EXPECT_EQ(list_applications(*db).value().size(), 0u) << "the X client in front is not taken for the application in front";
}

TEST_F(ProgramTest, UnusableDatabaseStopsTheStartWithTheReason) {
  // A directory stands where the database file belongs, so it can't be opened as one.
  fs::create_directories(data_dir() / "hourloom.db");
  ChildProcess& program = start();
  const auto status = program.wait_exit(20s);
  // Without a status the program was still running after 20 seconds, and there would be nothing to
  // compare below.
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  EXPECT_THAT(program.error_output(), ::testing::HasSubstr("Failed to setup app: "));
  EXPECT_THAT(testing::registered_tray_items(), ::testing::IsEmpty());
}

TEST_F(ProgramTest, RunsWithoutASessionBus) {
  // Points at a socket that doesn't exist, so connecting to the bus fails for this program while
  // the test's own connection goes on working.
  ChildProcess& program = start({}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.path() / "no-bus").string()}});
  // ready() and the tray helpers need the bus, so the window on the X server is the sign that the
  // start succeeded.
  EXPECT_TRUE(main_window_shown(program, 30s)) << program.error_output();
  EXPECT_THAT(program.error_output(), ::testing::HasSubstr("no session bus"));
  program.stop();
  EXPECT_EQ(program.wait_exit(), 0) << program.error_output();
}

}  // namespace
}  // namespace hourloom
