/*
 * Brings the program up on the platform services passed in as `Seams`, then answers window events
 * and commands until exit. `start` opens the database, builds the shared state and a context
 * referring to it, and connects the tracker to its watchers before the tracker runs, on its own
 * thread or driven by the caller. Commands go through that context, so `invoke` fails until
 * `start` has built it. `exit_path` ends tracking first and syncing second.
 */
#include "core/app/application.hpp"

#include <algorithm>

#include "core/app/away_question.hpp"
#include "core/app/context.hpp"
#include "core/app/tray.hpp"
#include "core/app/window_layout.hpp"
#include "core/commands/registry.hpp"
#include "core/storage/away.hpp"
#include "core/storage/settings.hpp"
#include "core/sync/sync_worker.hpp"
#include "core/tracker/tracker.hpp"

namespace hourloom {

struct Application::Impl {
  explicit Impl(Seams s) : seams(s) {}

  Seams seams;
  std::unique_ptr<AppState> state;
  std::unique_ptr<WidgetState> widget;
  // Built from `*state` and `*widget`, so it is declared after them and destroyed before them.
  std::unique_ptr<AppContext> context;
  // Kept here when the tracker runs without its thread (tools drive it tick by tick).
  std::unique_ptr<Tracker> unthreaded_tracker;
  // Does not own anything: it points into `unthreaded_tracker`, and stays null when the tracker
  // has its own thread.
  Tracker* tracker = nullptr;
  // Declared after the state it uses, so it stops before that goes.
  std::unique_ptr<SyncWorker> sync;

  [[nodiscard]] Result<bool> read_flag_setting(Connection& db, const char* key) {
    auto stored = get_setting(db, key);
    if (!stored) return pass_on(stored);
    return read_flag(*stored);
  }

  Result<void> start(const std::vector<std::string>& args, bool start_tracker);
};

// Stops at the first error that it returns, leaving in place what was already built. The order
// matters: settings are read while `db` is still local, and the watchers are added before the
// tracker can tick.
Result<void> Application::Impl::start(const std::vector<std::string>& args, bool start_tracker) {
  Desktop& desktop = seams.desktop;
  if (!desktop.window_exists(kMainLabel)) {
    if (auto created = desktop.create_window(main_window_spec()); !created) return created;
  }

  auto data_dir = desktop.data_dir();
  if (!data_dir) return pass_on(data_dir);
  auto db = open_database(*data_dir);
  if (!db) return pass_on(db);

  // Before the tracker's first tick: its gaps begin where this one ends. A
  // failure leaves the stretch unexplained, which is no reason not to start.
  (void)record_not_running(*db, seams.clock.now_ms());

  auto shared = std::make_shared<TrackerShared>();
  auto consented = read_flag_setting(*db, setting_keys::kTrackingConsented);
  if (!consented) return pass_on(consented);
  // Stored before a tracker exists, so its first tick already sees the saved consent.
  shared->consented.store(*consented);

  auto widget_enabled = read_flag_setting(*db, setting_keys::kWidgetEnabled);
  if (!widget_enabled) return pass_on(widget_enabled);
  widget = std::make_unique<WidgetState>();
  widget->enabled.store(*widget_enabled);

  // The connection moves behind the lock here; from this point on it is reached through
  // `state->db`, not through `db`.
  state = std::make_unique<AppState>(std::move(*db), shared);
  context = std::make_unique<AppContext>(AppContext{desktop, *state, *widget, seams.icons, seams.probe.choice(), seams.clock});

  AppContext* app = context.get();
  auto made = std::make_unique<Tracker>(*state, *widget, seams.probe, seams.clock, desktop, [app] { sync_widget(*app); });
  // Shared by the watcher, which runs with the tracker, and the notification handler, so it lives
  // as long as either of them needs it.
  auto question = std::make_shared<AwayQuestion>();
  made->add_watcher(away_watcher(*app, question));
  made->add_watcher(tray_project_watcher(*app));
  made->add_watcher(running_heartbeat_watcher(state->db));
  desktop.set_notification_handler(
      [app, question](std::string_view action_id) { answer_away_notification(*app, *question, action_id); });
  if (start_tracker) {
    auto thread = spawn_tracker_thread(std::move(made));
    if (!thread) return pass_on(thread);
    auto handle = state->tracker_thread.lock();
    if (handle) **handle = std::move(*thread);
    sync = std::make_unique<SyncWorker>(state->db, *data_dir, seams.clock);
  } else {
    // Take the raw pointer before the move empties `made`.
    tracker = made.get();
    unthreaded_tracker = std::move(made);
  }

  if (auto built = build_tray(*context); !built) return built;
  sync_widget(*context);
  // With the minimized argument the main window exists but is not shown.
  if (std::ranges::find(args, std::string(kMinimizedArgument)) == args.end()) show_main_window(desktop);
  return {};
}

Application::Application(Seams seams) : impl_(std::make_unique<Impl>(seams)) {}

Application::~Application() = default;

Result<void> Application::start(const std::vector<std::string>& args, bool start_tracker) {
  return impl_->start(args, start_tracker);
}

// Does nothing if `start` failed before the state was made. The stop flag is set before the last
// tick or the join, since the tracker has to see it to finish.
void Application::exit_path() {
  if (!impl_->state) return;
  impl_->state->tracker->stop_requested.store(true);
  if (impl_->unthreaded_tracker) {
    // Without a thread, the final tick that closes the session runs here.
    impl_->unthreaded_tracker->tick();
    return;
  }
  std::optional<std::thread> thread;
  {
    auto handle = impl_->state->tracker_thread.lock();
    if (!handle) return;
    // The thread is taken out under the lock but joined after the lock is released, so the wait
    // does not hold it. The empty value left behind means a second call has nothing to join.
    thread = std::exchange(**handle, std::nullopt);
  }
  if (thread && thread->joinable()) thread->join();
  // After the tracker's final tick, so the file written at exit holds the last session.
  if (impl_->sync) impl_->sync->stop();
}

// Closing the main window only hides it, and tracking goes on. True says the request was handled
// here; other windows get false.
bool Application::on_close_requested(std::string_view label) {
  if (label != kMainLabel) return false;
  (void)impl_->seams.desktop.hide_window(kMainLabel);
  return true;
}

void Application::on_second_instance() { show_main_window(impl_->seams.desktop); }

Result<nlohmann::ordered_json> Application::invoke(std::string_view command, const nlohmann::json& args) {
  if (!impl_->context) return fail("the application has not started");
  return dispatch_command(*impl_->context, command, args);
}

// This and `widget` dereference without a check, so call them only after a successful `start`.
AppState& Application::state() { return *impl_->state; }
WidgetState& Application::widget() { return *impl_->widget; }
Tracker* Application::tracker() { return impl_->tracker; }

}  // namespace hourloom
