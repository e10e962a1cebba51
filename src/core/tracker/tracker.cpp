#include "core/tracker/tracker.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "core/tracker/thread_name.hpp"

namespace hourloom {

namespace {

bool is_start(const SessionAction& action) { return std::holds_alternative<StartAction>(action); }
bool is_close(const SessionAction& action) { return std::holds_alternative<CloseAction>(action); }

}  // namespace

Tracker::Tracker(AppState& app, WidgetState& widget, ForegroundProbe& probe, Clock& clock, EventSink& events,
                 std::function<void()> sync_widget)
    : app_(app),
      shared_(app.tracker),
      probe_(probe),
      clock_(clock),
      events_(events) {
  watchers_.push_back(fullscreen_widget_watcher(widget, probe, std::move(sync_widget)));
}

void Tracker::load_initial_settings() { reload_settings(); }

void Tracker::reload_settings() {
  auto db = app_.db.lock();
  if (!db) return;  // a broken connection: keep what we have
  settings_ = load_tracker_settings(**db);
}

bool Tracker::tick() {
  // Read once: the whole tick acts on these values.
  const bool stop = shared_->stop_requested.load();
  const bool consented = shared_->consented.load();
  const bool paused = shared_->paused.load();

  actions_.clear();
  std::int64_t idle_ms = 0;
  if (consented && !stop) {
    if (shared_->reload_requested.exchange(false)) reload_settings();
    const ForegroundSample sample = take_sample();
    idle_ms = sample.idle_ms;
    machine_.decide(sample, paused, settings_, actions_);
  } else {
    machine_.close_unsampled(clock_.now_ms(), actions_);
  }

  // Most ticks have nothing to write and never touch the database lock.
  if (!actions_.empty() || shared_->reset_requested.load() || open_.unwritten_start) apply_actions();
  publish(consented, paused);
  make_durable_if_due(stop);
  if (stop) return false;
  TickOutcome outcome;
  outcome.now_ms = clock_.now_ms();
  outcome.consented = consented;
  outcome.paused = paused;
  if (consented) outcome.status = machine_.status();
  outcome.idle_ms = idle_ms;
  for (const auto& watcher : watchers_) watcher(outcome);
  return true;
}

void Tracker::run() {
  load_initial_settings();
  while (tick()) clock_.sleep_ms(kTickPeriodMs);
}

ForegroundSample Tracker::take_sample() {
  ForegroundSample sample;
  sample.now_ms = clock_.now_ms();
  sample.app = probe_.read_foreground_app(display_names_);
  sample.idle_ms = probe_.idle_milliseconds();
  sample.locked = probe_.input_desktop_locked();
  return sample;
}

void Tracker::apply_actions() {
  auto db = app_.db.lock();
  if (!db) return;  // the writes are lost; what was decided stands

  // Only under the lock: a deletion raises the flag before releasing it, so a
  // row it cut or removed can never be written by an action decided earlier.
  if (shared_->reset_requested.exchange(false)) {
    open_ = {};
    // A Start in this batch is a session decided after the forgotten one;
    // dropping it too would leave its row open and unowned.
    if (std::ranges::none_of(actions_, is_start)) machine_.forget_current();
  }
  // A session whose first write was refused is written once the disk takes
  // it, from its own start: up to now, or to where this tick ends it.
  if (open_.unwritten_start) {
    std::int64_t end = clock_.now_ms();
    if (auto close = std::ranges::find_if(actions_, is_close); close != actions_.end())
      end = std::get<CloseAction>(*close).at;
    retry_unwritten_start(**db, open_, end);
  }
  apply_session_actions(**db, actions_, open_);
}

void Tracker::publish(bool consented, bool paused) {
  TrackerState state;
  if (consented) state.status = machine_.status();
  state.consented = consented;
  state.paused = paused;
  state.app_name = open_.app_name;
  if (machine_.current()) state.session_start_ms = machine_.current()->started_at;

  auto json = to_json(state);
  if (!previous_published_ || *previous_published_ != json) {
    emit_state(json);
    previous_published_ = std::move(json);
  }
  if (auto published = shared_->published.lock()) **published = std::move(state);
}

void Tracker::emit_state(const nlohmann::ordered_json& state) {
  // A window that cannot be told now is told with the next change; the
  // tracker itself must keep running.
  try {
    events_.emit(kTrackerStateEvent, state);
  } catch (const std::exception&) {
  }
}

// Checked once an interval rather than after each write, so one minute of use
// costs one step, and a minute without commits (idle, locked, paused, asleep)
// costs none. Commands commit on the same connection, so their writes are
// covered too. The final tick makes everything durable before the exit.
void Tracker::make_durable_if_due(bool final_tick) {
  if (!durability_.step) return;
  const std::int64_t now = clock_.now_ms();
  // A clock set back starts the interval again from the new time.
  if (last_durability_check_ && now < *last_durability_check_) last_durability_check_ = now;
  const bool due = final_tick || !last_durability_check_ || now - *last_durability_check_ >= durability_.interval_ms;
  if (!due) return;
  last_durability_check_ = now;
  auto db = app_.db.lock();
  if (!db) return;
  const std::int64_t changes = changes_since_open(**db);
  if (changes == durable_changes_) return;
  // A failed step is tried again at the next check.
  if (make_durable(**db, *durability_.step)) durable_changes_ = changes;
}

Result<std::thread> spawn_tracker_thread(std::unique_ptr<Tracker> tracker) {
  try {
    std::thread thread([tracker = std::move(tracker)] { tracker->run(); });
    name_thread(thread, kTrackerThreadName);
    return thread;
  } catch (const std::system_error&) {
    return fail("spawn tracker thread");
  }
}

}  // namespace hourloom
