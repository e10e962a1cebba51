#include "core/app/tray.hpp"

#include "core/app/application.hpp"
#include "core/app/windows.hpp"

namespace hourloom {

TraySpec tray_spec(AppContext& app) {
  TraySpec blueprint;
  blueprint.id = kTrayId;
  blueprint.tooltip = kProductName;
  blueprint.items = {
      {"open", "Open Hourloom"}, {"pause", "Pause tracking"}, {"widget", "Show widget"}, {"", ""},
      {"settings", "Settings"},  {"", ""},                    {"quit", "Quit Hourloom"},
  };
  blueprint.on_menu = [&app](std::string_view id) { handle_tray_menu(app, id); };
  blueprint.on_left_click = [&app] { handle_tray_left_click(app); };
  return blueprint;
}

Result<void> build_tray(AppContext& app) {
  {
    auto items = app.tray_items.lock();
    if (!items) return std::unexpected(items.error());
    **items = TrayItems{"pause", "widget"};
  }
  if (auto built = app.desktop.build_tray(tray_spec(app)); !built) return built;
  refresh_tray(app);
  return {};
}

void refresh_tray(AppContext& app) {
  const bool consented = app.state.tracker->consented.load();
  const bool paused = app.state.tracker->paused.load();
  if (auto items = app.tray_items.lock(); items && (*items)->has_value()) {
    const TrayItems& ids = ***items;
    (void)app.desktop.set_tray_item_enabled(ids.pause, consented);
    (void)app.desktop.set_tray_item_text(ids.pause, paused ? "Resume tracking" : "Pause tracking");
    (void)app.desktop.set_tray_item_text(ids.widget, app.widget.enabled.load() ? "Hide widget" : "Show widget");
  }
  if (!app.desktop.tray_exists(kTrayId)) return;
  const char* tooltip = !consented ? "Hourloom \u00b7 tracking off" : paused ? "Hourloom \u00b7 paused" : "Hourloom \u00b7 tracking";
  (void)app.desktop.set_tray_tooltip(kTrayId, tooltip);
}

void handle_tray_menu(AppContext& app, std::string_view item_id) {
  if (item_id == "open") {
    show_main_window(app.desktop);
  } else if (item_id == "pause") {
    app.state.tracker->paused.store(!app.state.tracker->paused.load());
    refresh_tray(app);
  } else if (item_id == "widget") {
    (void)set_widget_enabled(app, !app.widget.enabled.load());
  } else if (item_id == "settings") {
    show_main_window(app.desktop);
    app.desktop.emit("navigate", "settings");
  } else if (item_id == "quit") {
    app.desktop.exit(0);
  }
}

void handle_tray_left_click(AppContext& app) { show_main_window(app.desktop); }

}  // namespace hourloom
