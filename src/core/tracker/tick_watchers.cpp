/*
 * Builds two callbacks for the end of a tick, one reporting changes of the full-screen state, the
 * other storing a heartbeat time. Both capture references that must outlive them.
 */
#include "core/tracker/tick_watchers.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/storage/settings.hpp"

namespace hourloom {

TickWatcher fullscreen_widget_watcher(WidgetState& widget, ForegroundProbe& probe, std::function<void()> sync_widget) {
  return [&widget, &probe, sync_widget = std::move(sync_widget)](const TickOutcome&) {
    const bool fullscreen = widget.enabled.load() && probe.foreground_covers_monitor();
    // exchange() hands back the old value, so sync_widget runs on a change and not on every tick.
    if (widget.fullscreen_foreground.exchange(fullscreen) != fullscreen && sync_widget) sync_widget();
  };
}

TickWatcher running_heartbeat_watcher(Guarded<Connection>& db) {
  return [&db, last = std::make_shared<std::optional<std::int64_t>>()](const TickOutcome& outcome) {
    // A clock set back below *last writes at once instead of waiting for the time to catch up.
    if (*last && outcome.now_ms - **last < kRunningHeartbeatMs && outcome.now_ms >= **last) return;
    // A failed write only makes the next start's stretch begin earlier.
    (void)store_setting(db, setting_keys::kLastRunningAt, std::to_string(outcome.now_ms));
    *last = outcome.now_ms;
  };
}

}  // namespace hourloom
