#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app/app_state.hpp"
#include "core/app/desktop.hpp"
#include "core/error.hpp"
#include "core/storage/database.hpp"
#include "core/tracker/clock.hpp"
#include "core/tracker/probe.hpp"
#include "core/tracker/session_machine.hpp"
#include "core/tracker/session_writes.hpp"
#include "core/tracker/tick_watchers.hpp"
#include "core/tracker/tracker_shared.hpp"
#include "core/tracker/tracker_settings.hpp"

namespace hourloom {

inline constexpr const char* kTrackerStateEvent = "tracker://state";
inline constexpr const char* kTrackerThreadName = "hourloom-tracker";
inline constexpr std::int64_t kTickPeriodMs = 1000;
// The most tracked time a power cut may take back: what was committed is made
// durable this often while anything is being committed.
inline constexpr std::int64_t kDurabilityIntervalMs = 60000;

struct DurabilityPolicy {
  std::int64_t interval_ms = kDurabilityIntervalMs;
  // None: only SQLite's own checkpoints make commits durable.
  std::optional<DurabilityStep> step = DurabilityStep::sync_wal;
};

// The tracker loop and everything it owns. All of it lives on the tracker
// thread; the rest of the program steers it only through TrackerShared's flags
// and reads what it publishes there.
class Tracker {
 public:
  Tracker(AppState& app, WidgetState& widget, ForegroundProbe& probe, Clock& clock, EventSink& events,
          std::function<void()> sync_widget);

  // Thread start: the idle threshold and the excluded set, under the database
  // lock; the defaults stay if the lock is broken.
  void load_initial_settings();
  // One whole tick without the sleep. Returns false when it was the final
  // tick: stop was requested and the current session has been closed.
  bool tick();
  // load_initial_settings(), then tick() until it returns false, sleeping
  // kTickPeriodMs on the clock between two ticks.
  void run();
  // Adds a rule run after each tick, after those added before (the widget's
  // full-screen rule is the first). Before the thread starts only.
  void add_watcher(TickWatcher watcher) { watchers_.push_back(std::move(watcher)); }
  // For measuring what the durability step costs against the alternatives.
  void set_durability(DurabilityPolicy policy) { durability_ = policy; }

 private:
  ForegroundSample take_sample();
  void reload_settings();
  void apply_actions();
  void publish(bool consented, bool paused);
  void emit_state(const nlohmann::ordered_json& state);
  void make_durable_if_due(bool final_tick);

  AppState& app_;
  std::shared_ptr<TrackerShared> shared_;
  ForegroundProbe& probe_;
  Clock& clock_;
  EventSink& events_;
  std::vector<TickWatcher> watchers_;

  TrackerSettings settings_;
  SessionMachine machine_;
  OpenSession open_;
  std::vector<SessionAction> actions_;  // this tick's; kept to reuse its storage
  std::optional<nlohmann::ordered_json> previous_published_;
  DisplayNameCache display_names_;

  DurabilityPolicy durability_;
  std::optional<std::int64_t> last_durability_check_;
  std::int64_t durable_changes_ = 0;  // changes_since_open() when the last step succeeded
};

// Runs tracker->run() on a new thread named "hourloom-tracker" with the default
// stack size. The error text is "spawn tracker thread" when no thread can be made.
[[nodiscard]] Result<std::thread> spawn_tracker_thread(std::unique_ptr<Tracker> tracker);

}  // namespace hourloom
