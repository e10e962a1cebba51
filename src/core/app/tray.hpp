#pragma once

#include <string_view>

#include "core/app/context.hpp"
#include "core/tracker/tick_watchers.hpp"

namespace hourloom {

inline constexpr const char* kTrayId = "main";
// The two menu items whose text changes.
inline constexpr const char* kPauseItem = "pause";
inline constexpr const char* kWidgetItem = "widget";
// The submenu that chooses the current project.
inline constexpr const char* kProjectItem = "project";

TraySpec tray_spec(AppContext& app);
// Builds the tray icon and its menu, then shows the current state in it.
[[nodiscard]] Result<void> build_tray(AppContext& app);
// Re-derives the tooltip, the pause and widget items and the project choices
// from the flags and the database.
void refresh_tray(AppContext& app);
// Refreshes the tray once the current project it shows has lapsed (the day ended).
TickWatcher tray_project_watcher(AppContext& app);

// The menu's and the icon's handlers; the desktop calls them on the main thread.
void handle_tray_menu(AppContext& app, std::string_view item_id);
void handle_tray_left_click(AppContext& app);

}  // namespace hourloom
