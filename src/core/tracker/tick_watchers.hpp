#pragma once

#include <cstdint>
#include <functional>

#include "core/app/app_state.hpp"
#include "core/tracker/probe.hpp"
#include "core/tracker/tracker_shared.hpp"

namespace hourloom {

// What one tick of the tracker ended with, for the rules that run after it.
struct TickOutcome {
  std::int64_t now_ms = 0;
  bool consented = false;
  bool paused = false;
  TrackerStatus status = TrackerStatus::unknown;  // unknown without consent
  std::int64_t idle_ms = 0;                        // since the last input, as this tick's sample read it
};

// A rule that runs on the tracker thread after every tick but the last. It
// must be quick and must not wait for the main thread.
using TickWatcher = std::function<void(const TickOutcome& outcome)>;

// The widget steps aside while the foreground window covers its monitor
// (a film, a presentation, a game) and comes back when it no longer does.
TickWatcher fullscreen_widget_watcher(WidgetState& widget, ForegroundProbe& probe, std::function<void()> sync_widget);

// Stores the tick's time as the program's last sign of life every
// kRunningHeartbeatMs, so that the next start can tell from when on the
// program was not running even after a crash or a power cut.
inline constexpr std::int64_t kRunningHeartbeatMs = 30'000;
TickWatcher running_heartbeat_watcher(Guarded<Connection>& db);

}  // namespace hourloom
