/*
 * Checks the tray menu and the widget window against the application's state. Most tests send a
 * command or a menu click through the application and then read the result from the fake desktop
 * and, where it is stored, from the settings table. The placement tests call the geometry
 * functions directly, with monitors given as x, y, width, height and scale. Widget tests depend on
 * the order of their commands, because window size, stored position and visibility carry over from
 * one step to the next.
 */
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "core/app/tray.hpp"
#include "core/app/window_layout.hpp"

namespace hourloom {
namespace {

using Tray = AppFixture;

TEST_F(Tray, MenuHasItsEntriesInOrder) {
  start();
  const auto tray = desktop.tray();
  ASSERT_TRUE(tray);
  std::vector<std::pair<std::string, std::string>> items;
  for (const auto& item : tray->items) items.emplace_back(item.id, item.text);
  // Entries with an empty id and text stand between the groups, so a change in grouping fails here
  // too.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"open", "Open Hourloom"}, {"pause", "Pause tracking"}, {"widget", "Show widget"}, {"project", "Project"}, {"", ""},
      {"settings", "Settings"},  {"", ""},                    {"quit", "Quit Hourloom"}};
  EXPECT_EQ(items, expected);
  for (const auto& item : tray->items) EXPECT_EQ(item.submenu, item.id == "project") << item.id;
  EXPECT_EQ(tray->id, "main");
}

TEST_F(Tray, TextsFollowConsentPauseAndWidgetChoice) {
  start();
  struct Case {
    bool consented, paused, widget;
    const char* tooltip;
    const char* pause_text;
    const char* widget_text;
  };
  const Case cases[] = {
      {false, false, false, "Hourloom \u00b7 tracking off", "Pause tracking", "Show widget"},
      {false, true, false, "Hourloom \u00b7 tracking off", "Resume tracking", "Show widget"},
      {true, false, true, "Hourloom \u00b7 tracking", "Pause tracking", "Hide widget"},
      {true, true, false, "Hourloom \u00b7 paused", "Resume tracking", "Show widget"},
  };
  for (const auto& c : cases) {
    app.state().tracker->paused.store(c.paused);
    app.widget().enabled.store(c.widget);
    // The flags above are stored directly, which leaves the tray as it was. This command is what
    // refreshes all its texts, so it has to come after them.
    ok("set_tracking_consent", {{"consented", c.consented}});
    EXPECT_EQ(desktop.tray_tooltip(), c.tooltip);
    EXPECT_EQ(desktop.tray_item_text("pause"), c.pause_text);
    // Pausing is offered only with consent, whatever the pause flag says: the second case is
    // paused but the entry is disabled.
    EXPECT_EQ(desktop.tray_item_enabled("pause"), c.consented);
    EXPECT_EQ(desktop.tray_item_text("widget"), c.widget_text);
  }
}

TEST_F(Tray, MenuItemsActOnTheApplication) {
  start({"--minimized"});
  ok("set_tracking_consent", {{"consented", true}});
  desktop.tray()->on_menu("pause");
  EXPECT_TRUE(app.state().tracker->paused.load());
  EXPECT_EQ(desktop.tray_tooltip(), "Hourloom \u00b7 paused");
  EXPECT_EQ(desktop.tray_item_text("pause"), "Resume tracking");

  desktop.tray()->on_menu("widget");
  EXPECT_TRUE(app.widget().enabled.load());
  EXPECT_EQ(setting("widget_enabled"), "1");
  EXPECT_TRUE(desktop.window("widget")->visible);
  EXPECT_EQ(desktop.tray_item_text("widget"), "Hide widget");

  desktop.tray()->on_menu("settings");
  EXPECT_TRUE(desktop.window("main")->visible);
  // The settings entry shows the main window and then tells it which page to open, so the event
  // must be the last one.
  EXPECT_EQ(desktop.events().back().name, "navigate");
  EXPECT_EQ(desktop.events().back().payload, "settings");

  // Hides the main window again; without this the click below would find it already visible and
  // prove nothing.
  ASSERT_TRUE(app.on_close_requested("main"));
  desktop.tray()->on_left_click();
  EXPECT_TRUE(desktop.window("main")->visible);

  // An unknown id must be ignored, and above all must not end the program.
  desktop.tray()->on_menu("unknown");
  EXPECT_FALSE(desktop.exit_code());
  desktop.tray()->on_menu("quit");
  EXPECT_EQ(desktop.exit_code(), 0);
}

TEST(WidgetPlacement, StoredPointOnAMonitorElseTopRightOfThePrimary) {
  const Monitor primary{0, 0, 1920, 1080, 1.0};
  const Monitor wide{0, 0, 2560, 1440, 1.5};
  const Monitor left{-1280, 0, 1280, 1024, 1.0};
  struct Case {
    std::optional<WidgetPosition> stored;
    std::vector<Monitor> monitors;
    std::optional<Monitor> primary;
    std::optional<WidgetPosition> expected;
  };
  // Without a usable stored point the widget goes to the top right of the primary monitor, with
  // its width of 248 and margin of 24 multiplied by the scale. At 1.5 these are 372 and 36, so x =
  // 2560 - 372 - 36 = 2152 and y = 36. A stored point is kept if it lies on some monitor, even at
  // a negative x. With no primary monitor there is no position at all.
  const Case cases[] = {
      {WidgetPosition{1650, 24}, {primary}, primary, WidgetPosition{1650, 24}},
      {std::nullopt, {wide}, wide, WidgetPosition{2152, 36}},
      {WidgetPosition{1650, 24}, {Monitor{3000, 0, 1280, 1024, 1.0}}, Monitor{3000, 0, 1280, 1024, 1.0},
       WidgetPosition{3000 + 1280 - 248 - 24, 24}},
      {WidgetPosition{-1200, 340}, {primary, left}, primary, WidgetPosition{-1200, 340}},
      {WidgetPosition{1920, 0}, {primary}, primary, WidgetPosition{1920 - 248 - 24, 24}},  // right edge is outside
      {WidgetPosition{5000, 5000}, {primary}, std::nullopt, std::nullopt},
      {std::nullopt, {Monitor{0, 0, 1920, 1080, 1.25}}, Monitor{0, 0, 1920, 1080, 1.25},
       WidgetPosition{1920 - 310 - 30, 30}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(widget_placement(c.stored, c.monitors, c.primary), c.expected);
  }
}

TEST(WidgetPlacement, ClampTruncatesTowardZero) {
  EXPECT_EQ(clamp_truncate(2.9), 2);
  EXPECT_EQ(clamp_truncate(-2.9), -2);
  // Values beyond the 32-bit range stop at its ends and NaN becomes 0, cases in which a plain cast
  // to an integer would be undefined behaviour.
  EXPECT_EQ(clamp_truncate(1e12), 2147483647);
  EXPECT_EQ(clamp_truncate(-1e12), -2147483647 - 1);
  EXPECT_EQ(clamp_truncate(std::nan("")), 0);
}

using Widget = AppFixture;

TEST_F(Widget, FullscreenHidesAndDisableKeepsItHidden) {
  start();
  ok("set_widget_enabled", {{"enabled", true}});
  ASSERT_TRUE(desktop.window("widget")->visible);
  EXPECT_EQ(desktop.window("widget")->position, (std::pair<std::int32_t, std::int32_t>{1920 - 248 - 24, 24}));
  EXPECT_FALSE(desktop.window("widget")->spec.focused);
  EXPECT_FALSE(desktop.window("widget")->spec.decorations);

  app.widget().fullscreen_foreground.store(true);
  // Enabling again makes the application look at the fullscreen flag, which by itself moves no
  // window.
  ok("set_widget_enabled", {{"enabled", true}});
  EXPECT_FALSE(desktop.window("widget")->visible);

  // Fullscreen is cleared first, so that the widget can stay hidden only because it was disabled.
  app.widget().fullscreen_foreground.store(false);
  ok("set_widget_enabled", {{"enabled", false}});
  EXPECT_FALSE(desktop.window("widget")->visible);
  EXPECT_EQ(setting("widget_enabled"), "0");
}

TEST_F(Widget, ExpandResizesAnOpenWidgetOnly) {
  start();
  EXPECT_EQ(error("set_widget_expanded", {{"expanded", true}}), "widget not open");
  ok("set_widget_enabled", {{"enabled", true}});
  ok("set_widget_expanded", {{"expanded", true}});
  EXPECT_EQ(desktop.window("widget")->width, 280);
  EXPECT_EQ(desktop.window("widget")->height, 236);
  // Disabling hides the window without closing it, which is why the expanded size survives the
  // next enabling.
  ok("set_widget_enabled", {{"enabled", false}});
  ok("set_widget_enabled", {{"enabled", true}});
  EXPECT_EQ(desktop.window("widget")->width, 280) << "a hidden window keeps its size";
  ok("set_widget_expanded", {{"expanded", false}});
  EXPECT_EQ(desktop.window("widget")->width, 248);
  EXPECT_EQ(desktop.window("widget")->height, 44);
}

TEST_F(Widget, AClosedWidgetIsCreatedAgainAtTheStoredPosition) {
  start();
  ok("set_widget_enabled", {{"enabled", true}});
  ok("save_widget_position", {{"x", -20}, {"y", 300}});
  EXPECT_EQ(setting("widget_position"), "-20,300");
  // The stored x of -20 lies on a monitor only once there is one to the left, covering -1280 to
  // -1. On the primary alone the widget would fall back to the top right.
  desktop.set_monitors({{-1280, 0, 1280, 1024, 1.0}, {0, 0, 1920, 1080, 1.0}}, Monitor{0, 0, 1920, 1080, 1.0});
  desktop.close_window("widget");
  ok("set_widget_enabled", {{"enabled", true}});
  EXPECT_EQ(desktop.window("widget")->position, (std::pair<std::int32_t, std::int32_t>{-20, 300}));
}

}  // namespace
}  // namespace hourloom
