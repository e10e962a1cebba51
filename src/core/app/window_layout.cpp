/*
 * Describes the two windows and decides when the widget is visible and where it first appears.
 * sync_widget derives visibility from the enabled and fullscreen flags, so whoever changes one of
 * them calls it afterwards. The widget's window is created the first time it is needed and from
 * then on only hidden and shown. Switching it on or off goes through change_setting, which stores
 * the choice before it calls back into sync_widget.
 */
#include "core/app/window_layout.hpp"

#include <cmath>
#include <limits>

#include "core/app/application.hpp"
#include "core/app/setting_change.hpp"
#include "core/app/tray.hpp"

namespace hourloom {

WindowSpec main_window_spec() {
  WindowSpec spec;
  spec.label = kMainLabel;
  spec.title = kProductName;
  spec.width = 1180;
  spec.height = 760;
  spec.min_width = 900;
  spec.min_height = 600;
  spec.centered = true;
  return spec;
}

WindowSpec widget_window_spec() {
  WindowSpec spec;
  spec.label = kWidgetLabel;
  spec.title = "Hourloom widget";
  spec.width = kWidgetCollapsedWidth;
  spec.height = kWidgetCollapsedHeight;
  spec.resizable = false;
  spec.minimizable = false;
  spec.maximizable = false;
  spec.decorations = false;
  spec.shadow = false;
  spec.transparent = true;
  spec.always_on_top = true;
  spec.skip_taskbar = true;
  spec.focused = false;
  return spec;
}

void show_main_window(Desktop& desktop) {
  // Does not create the window when it is missing.
  if (!desktop.window_exists(kMainLabel)) return;
  (void)desktop.unminimize_window(kMainLabel);
  (void)desktop.show_window(kMainLabel);
  (void)desktop.focus_window(kMainLabel);
}

std::int32_t clamp_truncate(double value) {
  // Checked first because every comparison with not-a-number is false, which would let it reach
  // the cast. Casting a double outside the target's range is undefined, hence the clamps: 3e9
  // gives 2147483647, and -2.7 gives -2.
  if (std::isnan(value)) return 0;
  if (value <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (value >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::trunc(value));
}

std::optional<WidgetPosition> widget_placement(const std::optional<WidgetPosition>& stored,
                                               const std::vector<Monitor>& monitors,
                                               const std::optional<Monitor>& primary) {
  if (stored) {
    for (const auto& m : monitors) {
      const std::int64_t x = stored->x;
      const std::int64_t y = stored->y;
      // The right and bottom edges are outside: a monitor at x 0 with width 1920 takes 1919 but
      // not 1920. The sums are 64-bit so that they cannot overflow.
      if (x >= m.x && y >= m.y && x < std::int64_t{m.x} + m.width && y < std::int64_t{m.y} + m.height) return stored;
    }
  }
  if (!primary) return std::nullopt;
  const double s = primary->scale_factor;
  // Size and margin are scaled to the monitor's pixels. A primary monitor at 0,0, 1920 wide with
  // scale 1.5, gives x = 1920 - 372 - 36 = 1512 and y = 36.
  const std::int64_t x = std::int64_t{primary->x} + primary->width - clamp_truncate(kWidgetCollapsedWidth * s) -
                         clamp_truncate(kWidgetMargin * s);
  const std::int64_t y = std::int64_t{primary->y} + clamp_truncate(kWidgetMargin * s);
  return WidgetPosition{clamp_truncate(static_cast<double>(x)), clamp_truncate(static_cast<double>(y))};
}

namespace {

// A failed lock, a failed read and a missing setting all give nullopt, so the widget falls back to
// the corner.
std::optional<WidgetPosition> stored_widget_position(AppContext& app) {
  auto db = app.state.db.lock();
  if (!db) return std::nullopt;
  auto stored = get_setting(**db, setting_keys::kWidgetPosition);
  if (!stored || !stored->has_value()) return std::nullopt;
  return parse_widget_position(**stored);
}

}  // namespace

void sync_widget(AppContext& app) {
  Desktop& desktop = app.desktop;
  if (!app.widget.enabled.load() || app.widget.fullscreen_foreground.load()) {
    if (desktop.window_exists(kWidgetLabel)) (void)desktop.hide_window(kWidgetLabel);
    return;
  }
  // An existing widget is shown where it already is; the stored position is used only on creation.
  if (desktop.window_exists(kWidgetLabel)) {
    (void)desktop.show_window(kWidgetLabel);
    return;
  }
  // A racing creation fails here because the label exists; that is fine.
  if (!desktop.create_window(widget_window_spec())) return;
  const auto stored = stored_widget_position(app);
  if (const auto position = widget_placement(stored, desktop.monitors(), desktop.primary_monitor()))
    (void)desktop.move_window(kWidgetLabel, position->x, position->y);
  (void)desktop.show_window(kWidgetLabel);
}

Result<void> set_widget_enabled(AppContext& app, bool enabled) {
  return change_setting(app, setting_keys::kWidgetEnabled, enabled);
}

}  // namespace hourloom
