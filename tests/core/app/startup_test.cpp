/*
 * Starts the application on a fake desktop, probe and clock and checks what the start leaves
 * behind: the windows and their visibility, the tray, and whether a failure ends the start or is
 * tolerated. Tests that need stored settings write them through a separate connection first, since
 * the start is expected to read them. With `false` as the last argument of `app.start` the test
 * drives the tracker by hand, while the last test lets a real thread do it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "app_fixture.hpp"
#include "core/app/window_layout.hpp"
#include "core/storage/settings.hpp"
#include "core/tracker/tracker.hpp"

namespace hourloom {
namespace {

using ::testing::ElementsAre;

// Event and tray-text calls are dropped so that the remaining desktop calls can be compared as one
// exact sequence.
std::vector<std::string> without_emits(std::vector<std::string> calls) {
  std::erase_if(calls, [](const std::string& c) { return c.starts_with("emit ") || c.starts_with("set_tray_"); });
  return calls;
}

using Startup = AppFixture;

TEST_F(Startup, CreatesHiddenMainWindowThenTrayThenShowsIt) {
  start();
  EXPECT_THAT(without_emits(desktop.calls()),
              ElementsAre("create_window main", "build_tray main", "unminimize_window main", "show_window main",
                          "focus_window main"));
  const auto main = desktop.window("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->spec.title, "Hourloom");
  EXPECT_EQ(main->width, 1180);
  EXPECT_EQ(main->height, 760);
  EXPECT_EQ(main->spec.min_width, 900);
  EXPECT_EQ(main->spec.min_height, 600);
  EXPECT_TRUE(main->spec.centered);
  EXPECT_FALSE(main->spec.visible);
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "hourloom.db"));
}

TEST_F(Startup, MinimizedMatchesOnlyTheExactArgument) {
  struct Case {
    std::vector<std::string> args;
    bool shown;
  };
  // The argument counts at any position but must match in case and in full, so `--minimized=1`
  // still shows the window.
  const Case cases[] = {
      {{"--minimized"}, false},
      {{"--other", "--minimized"}, false},
      {{"--Minimized"}, true},
      {{"--minimized=1"}, true},
      {{}, true},
  };
  for (const auto& c : cases) {
    // A new directory and desktop for each case keep the database and windows of one start from
    // affecting the next.
    testing::TempDir dir;
    testing::FakeDesktop fake(dir.path());
    Application application({fake, probe, clock, icons});
    ASSERT_TRUE(application.start(c.args, false));
    EXPECT_EQ(fake.window("main")->visible, c.shown) << (c.args.empty() ? "" : c.args.back());
    EXPECT_TRUE(fake.tray().has_value());
  }
}

TEST_F(Startup, ReadsConsentAndWidgetChoiceFromTheDatabase) {
  {
    auto db = seed_connection();
    ASSERT_TRUE(set_setting(db, "tracking_consented", "1"));
    ASSERT_TRUE(set_setting(db, "widget_enabled", "1"));
    ASSERT_TRUE(set_setting(db, "widget_position", "100,200"));
  }
  start({"--minimized"});
  EXPECT_TRUE(app.state().tracker->consented.load());
  EXPECT_FALSE(app.state().tracker->paused.load());
  EXPECT_TRUE(app.widget().enabled.load());
  const auto widget = desktop.window("widget");
  ASSERT_TRUE(widget);
  EXPECT_TRUE(widget->visible);
  EXPECT_EQ(widget->position, (std::pair<std::int32_t, std::int32_t>{100, 200}));
  EXPECT_FALSE(desktop.window("main")->visible);
  EXPECT_EQ(desktop.tray_tooltip(), "Hourloom \u00b7 tracking");
}

TEST_F(Startup, ADirectoryInPlaceOfTheDatabaseFailsBeforeTheTray) {
  // SQLite cannot open a directory as a database file, so this makes opening fail without touching
  // permissions.
  std::filesystem::create_directories(data_dir() / "hourloom.db");
  auto started = app.start({}, false);
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().message, "unable to open database file");
  EXPECT_FALSE(desktop.tray().has_value());
}

TEST_F(Startup, TrayFailureFailsTheStart) {
  desktop.fail_tray("no tray host");
  auto started = app.start({}, false);
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().message, "no tray host");
  EXPECT_FALSE(desktop.window("main")->visible);
}

TEST_F(Startup, WidgetFailureDoesNotStopTheStart) {
  {
    auto db = seed_connection();
    ASSERT_TRUE(set_setting(db, "widget_enabled", "1"));
  }
  // The main window has to exist before creation is made to fail. Otherwise the start would meet
  // the failure at the main window and the widget's own failure would go untested.
  ASSERT_TRUE(desktop.create_window(main_window_spec()));
  desktop.fail_window_creation("no compositor");
  ASSERT_TRUE(app.start({}, false));
  EXPECT_FALSE(desktop.window("widget").has_value());
  // The stored choice stays on even though no widget window could be made.
  EXPECT_TRUE(app.widget().enabled.load());
}

TEST_F(Startup, ExitPathClosesTheOpenSessionAtTheExitTick) {
  {
    auto db = seed_connection();
    ASSERT_TRUE(set_setting(db, "tracking_consented", "1"));
  }
  start();
  probe.set_foreground("/usr/bin/editor", "Editor");
  app.tracker()->load_initial_settings();
  app.tracker()->tick();
  clock.advance(12'345);
  app.tracker()->tick();
  // No tick follows these 700 ms, so only `exit_path` can account for them: 12,345 + 700 = 13,045
  // ms.
  clock.advance(700);
  app.exit_path();

  auto db = app.state().db.lock();
  auto statement = (*db)->prepare("SELECT started_at, ended_at FROM activity_sessions");
  ASSERT_TRUE(statement->step().value());
  EXPECT_EQ(statement->column_int64(1) - statement->column_int64(0), 13'045);
}

TEST_F(Startup, ClosingTheMainWindowHidesItAndOtherWindowsCloseNormally) {
  start();
  // True means the close was turned into hiding; false lets the window close.
  EXPECT_TRUE(app.on_close_requested("main"));
  EXPECT_FALSE(desktop.window("main")->visible);
  EXPECT_FALSE(app.on_close_requested("widget"));
  app.on_second_instance();
  EXPECT_TRUE(desktop.window("main")->visible);
}

TEST(TrackerThread, RealThreadStopsAndJoinsOnExit) {
  testing::TempDir tmp;
  testing::FakeDesktop desktop(tmp.path());
  testing::ScriptedProbe probe;
  SystemClock clock;
  FakeIcons icons;
  Application app({desktop, probe, clock, icons});
  ASSERT_TRUE(app.start({"--minimized"}, true));
  // With its own thread running, the application hands out no tracker to tick from outside.
  EXPECT_EQ(app.tracker(), nullptr);
  app.exit_path();
  // An empty optional shows that the thread object was taken out and not merely asked to stop.
  EXPECT_FALSE(app.state().tracker_thread.lock().value()->has_value());
}

}  // namespace
}  // namespace hourloom
