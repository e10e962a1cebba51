#include "core/tracker/tick_watchers.hpp"

#include <utility>

namespace hourloom {

TickWatcher fullscreen_widget_watcher(WidgetState& widget, ForegroundProbe& probe, std::function<void()> sync_widget) {
  return [&widget, &probe, sync_widget = std::move(sync_widget)](const TickOutcome&) {
    const bool fullscreen = widget.enabled.load() && probe.foreground_covers_monitor();
    if (widget.fullscreen_foreground.exchange(fullscreen) != fullscreen && sync_widget) sync_widget();
  };
}

}  // namespace hourloom
