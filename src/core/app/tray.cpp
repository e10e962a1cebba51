#include "core/app/tray.hpp"

#include "core/app/application.hpp"
#include "core/app/window_layout.hpp"
#include "core/storage/projects.hpp"
#include "core/tracker/clock.hpp"

namespace hourloom {

TraySpec tray_spec(AppContext& app) {
  TraySpec spec;
  spec.id = kTrayId;
  spec.tooltip = kProductName;
  spec.items = {
      {"open", "Open Hourloom"}, {kPauseItem, "Pause tracking"}, {kWidgetItem, "Show widget"}, {"", ""},
      {"settings", "Settings"},  {"", ""},                    {"quit", "Quit Hourloom"},
  };
  spec.on_menu = [&app](std::string_view id) { handle_tray_menu(app, id); };
  spec.on_left_click = [&app] { handle_tray_left_click(app); };
  return spec;
}

Result<void> build_tray(AppContext& app) {
  if (auto built = app.desktop.build_tray(tray_spec(app)); !built) return built;
  refresh_tray(app);
  return {};
}

void refresh_tray(AppContext& app) {
  const bool consented = app.state.tracker->consented.load();
  const bool paused = app.state.tracker->paused.load();
  if (!app.desktop.tray_exists(kTrayId)) return;
  (void)app.desktop.set_tray_item_enabled(kPauseItem, consented);
  (void)app.desktop.set_tray_item_text(kPauseItem, paused ? "Resume tracking" : "Pause tracking");
  (void)app.desktop.set_tray_item_text(kWidgetItem, app.widget.enabled.load() ? "Hide widget" : "Show widget");
  std::string tooltip = !consented ? "Hourloom \u00b7 tracking off" : paused ? "Hourloom \u00b7 paused" : "Hourloom \u00b7 tracking";
  // What new time goes to, while tracking; the tooltip says nothing more without one.
  if (consented && !paused) {
    if (auto db = app.state.db.lock()) {
      if (auto current = current_project(**db, SystemClock().now_ms()); current && *current)
        tooltip += " \u00b7 " + (*current)->name;
    }
  }
  (void)app.desktop.set_tray_tooltip(kTrayId, tooltip);
}

void handle_tray_menu(AppContext& app, std::string_view item_id) {
  if (item_id == "open") {
    show_main_window(app.desktop);
  } else if (item_id == kPauseItem) {
    app.state.tracker->paused.store(!app.state.tracker->paused.load());
    refresh_tray(app);
  } else if (item_id == kWidgetItem) {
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
