#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/app/background_tasks.hpp"
#include "core/app/desktop.hpp"
#include "core/app/page_channel.hpp"

namespace hourloom {

// The script a page's view runs before the page's own: its window label, the
// platform, the stored theme (so the first paint is already in the right
// colours) and, when an earlier page of the window told one, its view state
// (so a new page comes back where the last one was). The page adds its own
// members, such as dispatch, to the same object.
std::string page_start_script(std::string_view label, std::string_view platform, std::string_view theme,
                              const nlohmann::json& view_state = nullptr);

// The `theme` setting's value as the event and `get_settings` carry it; "system" when unreadable.
std::string theme_of(const nlohmann::json& value);

// The stored theme, read through the program's own settings command; "system" before a program is set.
std::string stored_theme(const CommandRunner& run);

// What every desktop host does alike: the window-label registry and the tray
// id that other threads may ask about, the hop of each window and tray
// operation to the UI thread, the routing of page messages (on the UI thread,
// in the background, or to the page's own window) and the events broadcast to
// every page. A host says only how to post to its UI thread, how to make a
// window and a tray, and how to end its loop.
//
// `Window` is the host's window: label(), show(), hide(), unminimize(),
// focus(), set_size(w, h), move(x, y), begin_move_drag() and
// dispatch(event, payload_json). `Tray` is its tray icon: set_tooltip(text),
// set_item_text(id, text), set_item_enabled(id, enabled) and
// set_item_choices(id, choices). Both belong to the UI thread.
template <class Window, class Tray>
class DesktopBase : public Desktop {
 public:
  // Answers one page message on the UI thread.
  using Answer = std::function<void(const Result<nlohmann::ordered_json>& result)>;

  // Set before the loop runs: what runs the pages' commands, and whether a
  // close request is cancelled (true keeps the window).
  void set_program(CommandRunner run, std::function<bool(std::string_view label)> close_requested) {
    run_command_ = std::move(run);
    close_requested_ = std::move(close_requested);
  }
  int exit_code() const { return exit_code_.load(); }
  // Lets commands still running off the UI thread finish (exit path).
  void wait_for_background_commands() { background_.wait_all(); }

  // UI thread only; null when absent.
  Window* find_window(std::string_view label) {
    const auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : found->second.get();
  }
  Tray* tray() { return tray_.get(); }

  // UI thread: the theme a new page starts with, the latest "theme" event's or the stored one.
  std::string theme() const {
    if (theme_) return *theme_;
    return stored_theme(run_command_);
  }

  // EventSink
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    on_ui([event = std::string(event), payload = page_json_text(payload)](DesktopBase& desktop) {
      if (event == "theme") {
        desktop.theme_ = theme_of(nlohmann::json::parse(payload, nullptr, false));
        desktop.theme_changed(*desktop.theme_);
      }
      for (auto& [label, window] : desktop.windows_) window->dispatch(event, payload);
    });
  }

  // Desktop
  Result<void> create_window(const WindowSpec& spec) override {
    {
      std::lock_guard lock(mutex_);
      if (!labels_.insert(spec.label).second) return fail("a window labelled " + spec.label + " already exists");
    }
    on_ui([spec](DesktopBase& desktop) { desktop.windows_[spec.label] = desktop.make_window(spec); });
    return {};
  }
  bool window_exists(std::string_view label) override {
    std::lock_guard lock(mutex_);
    return labels_.contains(label);
  }
  Result<void> show_window(std::string_view label) override {
    return with_window(label, [](Window& window) { window.show(); });
  }
  Result<void> hide_window(std::string_view label) override {
    return with_window(label, [](Window& window) { window.hide(); });
  }
  Result<void> unminimize_window(std::string_view label) override {
    return with_window(label, [](Window& window) { window.unminimize(); });
  }
  Result<void> focus_window(std::string_view label) override {
    return with_window(label, [](Window& window) { window.focus(); });
  }
  Result<void> set_window_size(std::string_view label, double width, double height) override {
    return with_window(label, [width, height](Window& window) { window.set_size(width, height); });
  }
  Result<void> move_window(std::string_view label, std::int32_t x, std::int32_t y) override {
    return with_window(label, [x, y](Window& window) { window.move(x, y); });
  }

  Result<void> build_tray(const TraySpec& spec) override {
    {
      std::lock_guard lock(mutex_);
      if (!tray_id_.empty()) return fail("the tray icon is already built");
      tray_id_ = spec.id;
    }
    on_ui([spec](DesktopBase& desktop) { desktop.tray_ = desktop.make_tray(spec); });
    return {};
  }
  bool tray_exists(std::string_view tray_id) override {
    std::lock_guard lock(mutex_);
    return !tray_id_.empty() && tray_id_ == tray_id;
  }
  Result<void> set_tray_tooltip(std::string_view tray_id, std::string_view text) override {
    if (!tray_exists(tray_id)) return fail("no tray icon " + std::string(tray_id));
    return with_tray([text = std::string(text)](Tray& tray) { tray.set_tooltip(text); });
  }
  Result<void> set_tray_item_text(std::string_view item_id, std::string_view text) override {
    return with_tray([id = std::string(item_id), text = std::string(text)](Tray& tray) { tray.set_item_text(id, text); });
  }
  Result<void> set_tray_item_enabled(std::string_view item_id, bool enabled) override {
    return with_tray([id = std::string(item_id), enabled](Tray& tray) { tray.set_item_enabled(id, enabled); });
  }

  Result<void> set_tray_choices(std::string_view item_id, std::vector<TrayChoice> choices) override {
    return with_tray([id = std::string(item_id), choices = std::move(choices)](Tray& tray) { tray.set_item_choices(id, choices); });
  }

  void notify(std::string_view title, std::string_view body, std::vector<NotificationAction> actions) override {
    on_ui([title = std::string(title), body = std::string(body), actions = std::move(actions)](DesktopBase& desktop) {
      desktop.show_notification(title, body, actions);
    });
  }
  void set_notification_handler(std::function<void(std::string_view action_id)> handler) override {
    on_ui([handler = std::move(handler)](DesktopBase& desktop) { desktop.notification_handler_ = handler; });
  }

  void exit(int code) override {
    exit_code_ = code;
    on_ui([](DesktopBase& desktop) { desktop.quit(); });
  }

 protected:
  DesktopBase() : self_(std::make_shared<DesktopBase*>(this)) {}
  ~DesktopBase() override { close_all(); }

  // The host's hop to its UI thread: queues `task` there and returns at once,
  // also when called on the UI thread.
  virtual void post_to_ui(std::function<void()> task) = 0;
  virtual bool on_ui_thread() const = 0;
  virtual std::unique_ptr<Window> make_window(const WindowSpec& spec) = 0;
  virtual std::unique_ptr<Tray> make_tray(const TraySpec& spec) = 0;
  // Ends the host's loop (UI thread).
  virtual void quit() = 0;
  // Shows one notification (UI thread); a host without notifications shows nothing.
  virtual void show_notification(const std::string& title, const std::string& body,
                                 const std::vector<NotificationAction>& actions) {
    (void)title;
    (void)body;
    (void)actions;
  }
  // The host's notification was clicked, on its body (empty id) or an action (UI thread).
  void notification_clicked(std::string_view action_id) {
    if (notification_handler_) notification_handler_(action_id);
  }
  // The setting changed; pages get the event as well (UI thread).
  virtual void theme_changed(const std::string& theme) { (void)theme; }

  // Ends everything queued and made, before the host's own members go: a host
  // calls it first in its destructor.
  void close_all() {
    if (*self_ == nullptr) return;
    *self_ = nullptr;
    background_.wait_all();
    tray_.reset();
    windows_.clear();
  }

  // Runs task(*this) on the UI thread: at once when called there, otherwise
  // queued, and then only if the desktop still exists when it runs.
  template <class Task>
  void on_ui(Task task) {
    if (on_ui_thread()) return task(*this);
    later(std::move(task));
  }
  // The same, always queued.
  template <class Task>
  void later(Task task) {
    post_to_ui([alive = std::weak_ptr(self_), task = std::move(task)]() mutable {
      if (const auto desktop = alive.lock(); desktop && *desktop != nullptr) task(**desktop);
    });
  }

  // The script for a new page of window `label`, with the theme as it is now
  // and the view state its last page told (UI thread). Kept by label, so a
  // window made again under the same label also comes back as it was.
  std::string start_script(std::string_view label, std::string_view platform) const {
    const auto state = view_states_.find(label);
    return page_start_script(label, platform, theme(), state == view_states_.end() ? nlohmann::json() : state->second);
  }

  // A window told of its user's close request: true keeps it open.
  bool close_requested(std::string_view label) { return close_requested_ && close_requested_(label); }

  // The window was destroyed: its label is free again. Called from the
  // window's own handler, so it is deleted once that has returned.
  void forget_window(std::string_view label) {
    const auto found = windows_.find(label);
    auto node = found == windows_.end() ? typename Windows::node_type{} : windows_.extract(found);
    {
      std::lock_guard lock(mutex_);
      if (const auto known = labels_.find(label); known != labels_.end()) labels_.erase(known);
    }
    if (node.empty()) return;
    std::shared_ptr<Window> closed = std::move(node.mapped());
    post_to_ui([closed] {});
  }

  // A message of a page in `window`, already read (refusals are the window's
  // to answer). Window requests act on the window; commands run here or in
  // the background, whose answer comes back to the UI thread. `answer` must
  // itself drop an answer whose page has gone.
  void route_message(Window& window, PageMessage message, Answer answer) {
    if (message.route == PageRoute::window) {
      answer(nlohmann::ordered_json(nullptr));
      if (message.window == WindowRequest::view_state) {
        view_states_[window.label()] = std::move(message.state);
        return;
      }
      return window.begin_move_drag();
    }
    if (!run_command_) return answer(fail("the program is not ready"));
    if (message.route != PageRoute::background) return answer(run_page_command(run_command_, message));
    background_.run([this, run = run_command_, message = std::move(message), answer = std::move(answer)]() mutable {
      auto result = run_page_command(run, message);
      // The answer belongs to the UI thread; it is handed over without keeping a reference here.
      later([answer = std::move(answer), result = std::move(result)](DesktopBase&) { answer(result); });
    });
  }

  template <class Operation>
  Result<void> with_window(std::string_view label, Operation operation) {
    if (!window_exists(label)) return fail("no window labelled " + std::string(label));
    on_ui([label = std::string(label), operation = std::move(operation)](DesktopBase& desktop) mutable {
      if (Window* window = desktop.find_window(label)) operation(*window);
    });
    return {};
  }

  template <class Operation>
  Result<void> with_tray(Operation operation) {
    {
      std::lock_guard lock(mutex_);
      if (tray_id_.empty()) return fail("no tray icon");
    }
    on_ui([operation = std::move(operation)](DesktopBase& desktop) mutable {
      if (desktop.tray_) operation(*desktop.tray_);
    });
    return {};
  }

  using Windows = std::map<std::string, std::unique_ptr<Window>, std::less<>>;
  Windows& windows() { return windows_; }

 private:
  CommandRunner run_command_;
  std::function<bool(std::string_view label)> close_requested_;
  std::optional<std::string> theme_;  // UI thread; set by the "theme" event
  std::function<void(std::string_view action_id)> notification_handler_;  // UI thread
  std::map<std::string, nlohmann::json, std::less<>> view_states_;  // UI thread; by window label
  std::atomic<int> exit_code_{0};
  // Lets queued work find out whether the desktop still exists when it runs.
  std::shared_ptr<DesktopBase*> self_;

  Windows windows_;         // UI thread
  std::unique_ptr<Tray> tray_;  // UI thread
  BackgroundTasks background_;

  std::mutex mutex_;  // guards what other threads read below
  std::set<std::string, std::less<>> labels_;
  std::string tray_id_;
};

}  // namespace hourloom
