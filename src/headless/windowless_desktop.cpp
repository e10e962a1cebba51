/*
 * Plays a desktop in memory: windows, tray, dialogs and autostart are plain members behind one
 * mutex. A typical request notes itself in the call list, fails if an error was ordered or its
 * target is missing, and otherwise changes the state that the getters copy out. Windows must be
 * created, and the tray built, before they can be changed. Dialogs return answers set in advance.
 * Events go to the listener after the mutex is released, so a listener can use the desktop itself.
 */
#include "headless/windowless_desktop.hpp"

#include <algorithm>

namespace hourloom {

namespace {

std::string window_missing(std::string_view label) { return "window " + std::string(label) + " not found"; }

}  // namespace

// Takes no lock, so the caller must already hold the mutex. With recording off the text is
// dropped.
void WindowlessDesktop::record(std::string call) {
  if (recording_) calls_.push_back(std::move(call));
}

void WindowlessDesktop::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  Event recorded{std::string(event), payload};
  std::function<void(const Event&)> listener;
  {
    std::lock_guard lock(mutex_);
    if (recording_) {
      record("emit " + recorded.name);
      events_.push_back(recorded);
    }
    // Copied so that on_event can replace the listener from another thread while this one is still
    // running.
    listener = listener_;
  }
  if (listener) listener(recorded);
}

Result<void> WindowlessDesktop::create_window(const WindowSpec& spec) {
  std::lock_guard lock(mutex_);
  record("create_window " + spec.label);
  // The ordered error is checked before the duplicate label and is not used up, so later creations
  // fail too. The attempt has been recorded either way.
  if (window_error_) return fail(*window_error_);
  if (windows_.contains(spec.label)) return fail("a window with the label `" + spec.label + "` already exists");
  // A new window starts unminimized and has no position until move_window gives it one.
  windows_[spec.label] = Window{spec, spec.visible, false, spec.width, spec.height, std::nullopt};
  return {};
}

bool WindowlessDesktop::window_exists(std::string_view label) {
  std::lock_guard lock(mutex_);
  return windows_.contains(label);
}

// The common path of the simple window operations: record, look up, change. The change runs with
// the mutex held, so it must touch only the window it is given and call no locking method.
template <class Change>
Result<void> WindowlessDesktop::window_op(const char* name, std::string_view label, Change change) {
  std::lock_guard lock(mutex_);
  record(std::string(name) + " " + std::string(label));
  auto it = windows_.find(label);
  if (it == windows_.end()) return fail(window_missing(label));
  change(it->second);
  return {};
}

Result<void> WindowlessDesktop::show_window(std::string_view label) {
  return window_op("show_window", label, [](Window& w) { w.visible = true; });
}

Result<void> WindowlessDesktop::hide_window(std::string_view label) {
  return window_op("hide_window", label, [](Window& w) { w.visible = false; });
}

Result<void> WindowlessDesktop::unminimize_window(std::string_view label) {
  return window_op("unminimize_window", label, [](Window& w) { w.minimized = false; });
}

Result<void> WindowlessDesktop::focus_window(std::string_view label) {
  // No focus state is kept; the call is recorded and fails for an unknown label.
  return window_op("focus_window", label, [](Window&) {});
}

Result<void> WindowlessDesktop::set_window_size(std::string_view label, double width, double height) {
  std::lock_guard lock(mutex_);
  // The recorded text drops fractions while the window keeps them: 800.6 by 600 is recorded as
  // "800x600" but stored as 800.6.
  record("set_window_size " + std::string(label) + " " + std::to_string(static_cast<int>(width)) + "x" +
         std::to_string(static_cast<int>(height)));
  auto it = windows_.find(label);
  if (it == windows_.end()) return fail(window_missing(label));
  it->second.width = width;
  it->second.height = height;
  return {};
}

Result<void> WindowlessDesktop::move_window(std::string_view label, std::int32_t x, std::int32_t y) {
  std::lock_guard lock(mutex_);
  record("move_window " + std::string(label) + " " + std::to_string(x) + "," + std::to_string(y));
  auto it = windows_.find(label);
  if (it == windows_.end()) return fail(window_missing(label));
  it->second.position = {x, y};
  return {};
}

std::vector<Monitor> WindowlessDesktop::monitors() {
  std::lock_guard lock(mutex_);
  return monitors_;
}

std::optional<Monitor> WindowlessDesktop::primary_monitor() {
  std::lock_guard lock(mutex_);
  return primary_;
}

Result<void> WindowlessDesktop::build_tray(const TraySpec& spec) {
  std::lock_guard lock(mutex_);
  record("build_tray " + spec.id);
  // Returns before anything is stored, so a tray built earlier stays as it was.
  if (tray_error_) return fail(*tray_error_);
  tray_ = spec;
  tooltip_ = spec.tooltip;
  for (const auto& item : spec.items) {
    // Items are found by id later, so one without an id gets no entry. The pair holds the text and
    // whether the item is enabled, which it is at first.
    if (!item.id.empty()) items_[item.id] = {item.text, true};
  }
  return {};
}

bool WindowlessDesktop::tray_exists(std::string_view tray_id) {
  std::lock_guard lock(mutex_);
  return tray_ && tray_->id == tray_id;
}

Result<void> WindowlessDesktop::set_tray_tooltip(std::string_view tray_id, std::string_view text) {
  std::lock_guard lock(mutex_);
  record("set_tray_tooltip " + std::string(text));
  // The call is already recorded here, so a refused change shows up in the list as well.
  if (!tray_ || tray_->id != tray_id) return fail("tray not found");
  tooltip_ = text;
  return {};
}

Result<void> WindowlessDesktop::set_tray_item_text(std::string_view item_id, std::string_view text) {
  std::lock_guard lock(mutex_);
  record("set_tray_item_text " + std::string(item_id) + " " + std::string(text));
  auto it = items_.find(item_id);
  if (it == items_.end()) return fail("menu item not found");
  it->second.first = text;
  return {};
}

Result<void> WindowlessDesktop::set_tray_item_enabled(std::string_view item_id, bool enabled) {
  std::lock_guard lock(mutex_);
  record("set_tray_item_enabled " + std::string(item_id) + (enabled ? " true" : " false"));
  auto it = items_.find(item_id);
  if (it == items_.end()) return fail("menu item not found");
  it->second.second = enabled;
  return {};
}

Result<void> WindowlessDesktop::set_tray_choices(std::string_view item_id, std::vector<TrayChoice> choices) {
  std::lock_guard lock(mutex_);
  std::string call = "set_tray_choices " + std::string(item_id);
  // A checked choice is marked with a star: choices a (checked) and b for item "range" give
  // "set_tray_choices range *a b". The text has to be built before the choices are moved away
  // below.
  for (const auto& choice : choices) call += std::string(" ") + (choice.checked ? "*" : "") + choice.id;
  record(std::move(call));
  // Choices are accepted only for an item the built tray declares as a submenu. The test for a
  // tray comes first because its items are read next.
  if (!tray_ || std::ranges::none_of(tray_->items, [&](const TrayItemSpec& item) { return item.submenu && item.id == item_id; }))
    return fail("submenu not found");
  choices_[std::string(item_id)] = std::move(choices);
  return {};
}

Result<void> WindowlessDesktop::enable_autostart() {
  std::lock_guard lock(mutex_);
  record("enable_autostart");
  // Only this flag changes; nothing is registered with the system.
  autostart_ = true;
  return {};
}

Result<void> WindowlessDesktop::disable_autostart() {
  std::lock_guard lock(mutex_);
  record("disable_autostart");
  autostart_ = false;
  return {};
}

Result<bool> WindowlessDesktop::autostart_enabled() {
  std::lock_guard lock(mutex_);
  return autostart_;
}

Result<std::filesystem::path> WindowlessDesktop::data_dir() {
  std::lock_guard lock(mutex_);
  return data_dir_;
}

Result<std::optional<std::filesystem::path>> WindowlessDesktop::choose_save_path(std::string_view suggested_name,
                                                                           std::string_view extension) {
  std::lock_guard lock(mutex_);
  record("choose_save_path " + std::string(suggested_name) + " " + std::string(extension));
  // The answer is copied, not consumed, so it serves every later dialog until answer_save_dialog
  // replaces it. It may also be a failure, which the caller then receives.
  return save_answer_;
}

Result<std::optional<std::filesystem::path>> WindowlessDesktop::choose_folder(std::string_view title,
                                                                        const std::filesystem::path& start) {
  std::lock_guard lock(mutex_);
  record("choose_folder " + std::string(title) + " at " + start.string());
  return folder_answer_;
}

void WindowlessDesktop::notify(std::string_view title, std::string_view body, std::vector<NotificationAction> actions) {
  std::lock_guard lock(mutex_);
  // Without recording nothing is kept, so the notification is dropped here.
  if (!recording_) return;
  record("notify " + std::string(title) + " | " + std::string(body));
  notifications_.push_back({std::string(title), std::string(body), std::move(actions)});
}

void WindowlessDesktop::set_notification_handler(std::function<void(std::string_view action_id)> handler) {
  std::lock_guard lock(mutex_);
  notification_handler_ = std::move(handler);
}


// The process keeps running: the code is only stored for exit_code, and a second call overwrites
// the first.
void WindowlessDesktop::exit(int code) {
  std::lock_guard lock(mutex_);
  record("exit " + std::to_string(code));
  exit_code_ = code;
}


std::optional<WindowlessDesktop::Window> WindowlessDesktop::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  // A copy, so it does not follow later changes to the window.
  return it->second;
}

std::string WindowlessDesktop::tray_tooltip() const {
  std::lock_guard lock(mutex_);
  return tooltip_;
}

std::string WindowlessDesktop::tray_item_text(std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find(id);
  // An unknown id reads the same as an item whose text is empty.
  return it == items_.end() ? std::string() : it->second.first;
}

bool WindowlessDesktop::tray_item_enabled(std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find(id);
  // An unknown id reads as disabled.
  return it != items_.end() && it->second.second;
}

std::vector<TrayChoice> WindowlessDesktop::tray_choices(std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto it = choices_.find(id);
  return it == choices_.end() ? std::vector<TrayChoice>{} : it->second;
}

std::optional<TraySpec> WindowlessDesktop::tray() const {
  std::lock_guard lock(mutex_);
  return tray_;
}

std::optional<int> WindowlessDesktop::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

void WindowlessDesktop::set_monitors(std::vector<Monitor> monitors, std::optional<Monitor> primary) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
  // Stored as given, without checking that the primary monitor is among the others.
  primary_ = primary;
}


void WindowlessDesktop::answer_save_dialog(Result<std::optional<std::filesystem::path>> answer) {
  std::lock_guard lock(mutex_);
  save_answer_ = std::move(answer);
}

void WindowlessDesktop::answer_folder_dialog(Result<std::optional<std::filesystem::path>> answer) {
  std::lock_guard lock(mutex_);
  folder_answer_ = std::move(answer);
}

void WindowlessDesktop::on_event(std::function<void(const Event&)> listener) {
  std::lock_guard lock(mutex_);
  // An emit that has already copied the old listener may still call it after this returns.
  listener_ = std::move(listener);
}

}  // namespace hourloom
