// The program in this process, on the real GTK desktop with the real page and
// tray, and with a short delay before a hidden window lets its page go: no web
// engine runs while no window shows, and each new page shows what the user
// asked for.
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/app/application.hpp"
#include "core/storage/database.hpp"
#include "core/storage/settings.hpp"
#include "eventually.hpp"
#include "page_script.hpp"
#include "core/app/page_assets.hpp"
#include "platform/linux/gtk_desktop.hpp"
#include "process_tree.hpp"
#include "session_bus.hpp"
#include "headless/manual_clock.hpp"
#include "headless/scripted_probe.hpp"
#include "x_display.hpp"

namespace hourloom {
namespace {

using nlohmann::json;
using testing::eventually;
using namespace std::chrono_literals;

struct NoIcons final : IconSource {
  std::vector<std::uint8_t> icon_png_for_path(const std::string&) override { return {}; }
};

class LightAtRestTest : public ::testing::Test {
 protected:
  // Long enough for a close and a reopening through the tray on a busy machine.
  static constexpr auto kDelay = 3s;

  LightAtRestTest() {
    desktop.set_program([this](std::string_view command, const json& args) { return app.invoke(command, args); },
                        [this](std::string_view label) { return app.on_close_requested(label); });
    desktop.attach_display();
  }
  ~LightAtRestTest() override {
    if (started) app.exit_path();
  }

  // Consent given, as a user who has used the program before; started with "--minimized".
  void start(bool widget, std::optional<WidgetPosition> position = std::nullopt) {
    {
      const auto dir = desktop.data_dir();
      ASSERT_TRUE(dir);
      auto db = open_database(*dir);
      ASSERT_TRUE(db) << db.error().message;
      ASSERT_TRUE(set_setting(*db, setting_keys::kTrackingConsented, "1"));
      ASSERT_TRUE(set_setting(*db, setting_keys::kWidgetEnabled, widget ? "1" : "0"));
      if (position) {
        ASSERT_TRUE(set_setting(*db, setting_keys::kWidgetPosition, format_widget_position(*position)));
      }
    }
    ASSERT_TRUE(app.start({kMinimizedArgument}, false));
    started = true;
    ASSERT_TRUE(eventually([&] { return desktop.tray() != nullptr && !menu().empty(); }));
  }

  std::vector<testing::MenuEntry> menu() { return testing::menu_layout(desktop.tray()->bus_name(), kTrayMenuPath); }

  void click(const std::string& label) {
    for (const auto& entry : menu()) {
      if (entry.label != label) continue;
      std::string error;
      testing::call(desktop.tray()->bus_name(), kTrayMenuPath, "com.canonical.dbusmenu", "Event",
                    g_variant_new("(isvu)", entry.id, "clicked", g_variant_new_int32(0), 0u), &error);
      EXPECT_EQ(error, "");
      return;
    }
    ADD_FAILURE() << "no menu item " << label;
  }

  bool holds_page(const std::string& label) {
    WebWindow* window = desktop.find_window(label);
    return window != nullptr && window->web_view() != nullptr;
  }

  std::optional<json> page(const std::string& label, const std::string& body) {
    if (!holds_page(label)) return std::nullopt;
    return testing::run_in_page(desktop.find_window(label)->web_view(), body, 2s);
  }

  // The program's page, not the empty document a new view holds until it arrives.
  bool page_loaded(const std::string& label) {
    return eventually([&] { return page(label, "return location.protocol === 'hourloom:' && document.readyState === 'complete';") == json(true); }, 20s);
  }

  // The view a page shows, by its heading: "Hourloom" on the dashboard, "Settings" on the settings view.
  bool shows(const std::string& heading) {
    return eventually([&] { return page("main", "return document.querySelector('h1')?.textContent ?? null;") == json(heading); }, 20s);
  }

  std::optional<xcb_window_t> x_window(const std::string& title) {
    std::optional<xcb_window_t> found;
    eventually([&] { return (found = x.find_window(title, static_cast<std::uint32_t>(getpid()))).has_value(); }, 5s);
    return found;
  }

  bool viewable(const std::string& title) {
    const auto window = x.find_window(title, static_cast<std::uint32_t>(getpid()));
    return window && x.viewable(*window);
  }

  void close_main() {
    const auto window = x_window("Hourloom");
    ASSERT_TRUE(window);
    x.request_close(*window);
    ASSERT_TRUE(eventually([&] { return !x.viewable(*window); }));
  }

  // Once the main window has been hidden for longer than the delay.
  void wait_for_release(const std::string& label) {
    ASSERT_TRUE(eventually([&] { return !holds_page(label); }, kDelay + 5s)) << label << " kept its page";
  }

  static int web_engine_processes() { return testing::web_engine_processes(getpid()); }
  static bool no_web_engine() { return eventually([] { return web_engine_processes() == 0; }, 20s); }

  testing::ScriptedProbe probe;
  testing::ManualClock clock{1'765'800'000'000};
  NoIcons icons;
  GtkDesktop desktop{embedded_assets(), kDelay};
  Application app{{desktop, probe, clock, icons}};
  testing::XDisplay x;
  bool started = false;
};

TEST_F(LightAtRestTest, TheTrayAloneRunsNoWebEngineAndEachOpeningShowsWhatWasAsked) {
  start(false);
  eventually([] { return false; }, 500ms);
  EXPECT_TRUE(desktop.window_exists("main"));
  EXPECT_FALSE(holds_page("main"));
  EXPECT_EQ(web_engine_processes(), 0);

  click("Open Hourloom");
  EXPECT_TRUE(shows("Hourloom")) << "the first opening shows the dashboard";
  EXPECT_GE(web_engine_processes(), 1);
  click("Settings");
  EXPECT_TRUE(shows("Settings"));

  close_main();
  wait_for_release("main");
  EXPECT_TRUE(no_web_engine());

  click("Settings");
  EXPECT_TRUE(shows("Settings")) << "a new page missed the tray's navigation";
  EXPECT_TRUE(viewable("Hourloom"));

  // Closed and opened again within the delay: the page as it was.
  close_main();
  click("Open Hourloom");
  EXPECT_TRUE(shows("Settings"));

  close_main();
  wait_for_release("main");
  click("Open Hourloom");
  EXPECT_TRUE(shows("Settings")) << "a new page starts from the view its window last showed";
}

TEST_F(LightAtRestTest, TheWidgetAndItsSavedPlaceOutliveTheMainWindowsPage) {
  start(true, WidgetPosition{1500, 40});
  const auto widget = x_window("Hourloom widget");
  ASSERT_TRUE(widget);
  ASSERT_TRUE(eventually([&] { return x.viewable(*widget); }));
  ASSERT_TRUE(page_loaded("widget"));
  ASSERT_EQ(page("widget", "window.kept = true; return true;"), json(true));

  click("Open Hourloom");
  ASSERT_TRUE(shows("Hourloom"));
  close_main();
  wait_for_release("main");
  EXPECT_EQ(page("widget", "return window.kept === true;"), json(true)) << "the widget's page was reloaded";
  EXPECT_TRUE(x.viewable(*widget));

  click("Hide widget");
  ASSERT_TRUE(eventually([&] { return !x.viewable(*widget); }));
  wait_for_release("widget");
  EXPECT_TRUE(no_web_engine());

  click("Show widget");
  ASSERT_TRUE(eventually([&] { return x.viewable(*widget); }));
  EXPECT_TRUE(page_loaded("widget"));
  const auto geometry = x.geometry(*widget);
  ASSERT_TRUE(geometry);
  EXPECT_EQ(std::pair(geometry->x, geometry->y), std::pair(1500, 40));
  // The new page hears where its window is and may store it again: the same place.
  eventually([] { return false; }, 1500ms);
  auto db = open_database(*desktop.data_dir());
  ASSERT_TRUE(db);
  const auto stored = get_setting(*db, setting_keys::kWidgetPosition);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, std::optional<std::string>(format_widget_position({1500, 40})));
}

}  // namespace
}  // namespace hourloom
