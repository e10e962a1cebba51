#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/app/context.hpp"
#include "core/storage/settings.hpp"

namespace hourloom {

inline constexpr double kWidgetCollapsedWidth = 248;
inline constexpr double kWidgetCollapsedHeight = 44;
inline constexpr double kWidgetExpandedWidth = 280;
inline constexpr double kWidgetExpandedHeight = 236;
inline constexpr double kWidgetMargin = 24;

WindowSpec main_window_spec();
WindowSpec widget_window_spec();

// Restore, show and focus the main window; every failure is ignored.
void show_main_window(Desktop& desktop);

// Makes the widget window's existence and visibility match WidgetState.
void sync_widget(AppContext& app);

// Stores the choice, then shows or hides the widget and refreshes the tray.
[[nodiscard]] Result<void> set_widget_enabled(AppContext& app, bool enabled);

// Where a newly created widget goes: the stored point if it lies on a monitor,
// else the primary monitor's top-right corner, else nowhere in particular.
std::optional<WidgetPosition> widget_placement(const std::optional<WidgetPosition>& stored,
                                               const std::vector<Monitor>& monitors,
                                               const std::optional<Monitor>& primary);

// Clamps to the 32-bit range and truncates toward zero; not-a-number is 0.
std::int32_t clamp_truncate(double value);

}  // namespace hourloom
