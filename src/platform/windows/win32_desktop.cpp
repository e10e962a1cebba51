#include "platform/windows/win32_desktop.hpp"

#include <shellscalingapi.h>

#include <utility>

#include "platform/windows/data_dir.hpp"
#include "platform/windows/save_dialog.hpp"

namespace hourloom::win32 {
namespace {

std::unexpected<Error> no_window(std::string_view label) { return fail("no window labelled " + std::string(label)); }

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (GetMonitorInfoW(monitor, &info) == 0) return TRUE;
  UINT dpi_x = 96;
  UINT dpi_y = 96;
  if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) || dpi_x == 0) dpi_x = 96;
  // The process is per-monitor aware: these rectangles are in physical pixels.
  const RECT& rect = info.rcMonitor;
  reinterpret_cast<std::vector<std::pair<Monitor, bool>>*>(list)->emplace_back(
      Monitor{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, dpi_x / 96.0},
      (info.dwFlags & MONITORINFOF_PRIMARY) != 0);
  return TRUE;
}

std::vector<std::pair<Monitor, bool>> read_monitors() {
  std::vector<std::pair<Monitor, bool>> list;
  EnumDisplayMonitors(nullptr, nullptr, &add_monitor, reinterpret_cast<LPARAM>(&list));
  return list;
}

}  // namespace

ColorScheme color_scheme_for(std::string_view theme) {
  if (theme == "light") return ColorScheme::light;
  if (theme == "dark") return ColorScheme::dark;
  return ColorScheme::system;
}

Win32Desktop::Win32Desktop(WebEngine& engine, Options options)
    : engine_(engine), options_(std::move(options)), self_(std::make_shared<Win32Desktop*>(this)) {
  ui_.set_handler([this](UINT message, WPARAM wparam, LPARAM lparam) -> std::optional<LRESULT> {
    if (tray_) return tray_->handle(message, wparam, lparam);
    return std::nullopt;
  });
}

Win32Desktop::~Win32Desktop() {
  *self_ = nullptr;
  background_.wait_all();
  tray_.reset();
  windows_.clear();
}

void Win32Desktop::set_program(CommandRunner run, std::function<bool(std::string_view label)> close_requested,
                               std::function<ColorScheme()> stored_color_scheme) {
  run_command_ = std::move(run);
  close_requested_ = std::move(close_requested);
  stored_color_scheme_ = std::move(stored_color_scheme);
}

PageWindow* Win32Desktop::find_window(std::string_view label) {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

template <class Task>
void Win32Desktop::on_ui(Task task) {
  if (ui_.is_current()) return task(*this);
  ui_.post([alive = std::weak_ptr(self_), task = std::move(task)]() mutable {
    if (const auto desktop = alive.lock(); desktop && *desktop != nullptr) task(**desktop);
  });
}

void Win32Desktop::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  on_ui([event = std::string(event), payload = page_json_text(payload)](Win32Desktop& desktop) {
    if (event == "theme") {
      const auto theme = nlohmann::json::parse(payload, nullptr, false);
      const ColorScheme scheme = color_scheme_for(theme.is_string() ? theme.get<std::string>() : std::string());
      desktop.color_scheme_ = scheme;
      for (auto& [label, window] : desktop.windows_) window->set_color_scheme(scheme);
    }
    for (auto& [label, window] : desktop.windows_) window->dispatch(event, payload);
  });
}

Result<void> Win32Desktop::create_window(const WindowSpec& spec) {
  {
    std::lock_guard lock(mutex_);
    if (!labels_.insert(spec.label).second) return fail("a window labelled " + spec.label + " already exists");
  }
  on_ui([spec](Win32Desktop& desktop) { desktop.create_now(spec); });
  return {};
}

void Win32Desktop::create_now(const WindowSpec& spec) {
  PageWindowEvents events;
  events.command = [this](PageWindow& window, PageMessage message) { on_command(window, std::move(message)); };
  events.close_requested = [this](std::string_view label) { return close_requested_ && close_requested_(label); };
  events.destroyed = [this](std::string_view label) { forget_window(std::string(label)); };
  events.color_scheme = [this] {
    if (color_scheme_) return *color_scheme_;
    return stored_color_scheme_ ? stored_color_scheme_() : ColorScheme::system;
  };
  windows_[spec.label] = std::make_unique<PageWindow>(spec, engine_, std::move(events), options_.release_hidden_views_after);
}

void Win32Desktop::forget_window(std::string_view label) {
  const auto found = windows_.find(label);
  auto node = found == windows_.end() ? decltype(windows_)::node_type{} : windows_.extract(found);
  {
    std::lock_guard lock(mutex_);
    if (const auto known = labels_.find(label); known != labels_.end()) labels_.erase(known);
  }
  if (node.empty()) return;
  // Called from the window's own procedure: delete it once that has returned.
  std::shared_ptr<PageWindow> closed = std::move(node.mapped());
  ui_.post([closed] {});
}

bool Win32Desktop::window_exists(std::string_view label) {
  std::lock_guard lock(mutex_);
  return labels_.contains(label);
}

Result<void> Win32Desktop::with_window(std::string_view label, std::function<void(PageWindow&)> operation) {
  if (!window_exists(label)) return no_window(label);
  on_ui([label = std::string(label), operation = std::move(operation)](Win32Desktop& desktop) {
    if (PageWindow* window = desktop.find_window(label)) operation(*window);
  });
  return {};
}

Result<void> Win32Desktop::show_window(std::string_view label) {
  return with_window(label, [](PageWindow& window) { window.show(); });
}

Result<void> Win32Desktop::hide_window(std::string_view label) {
  return with_window(label, [](PageWindow& window) { window.hide(); });
}

Result<void> Win32Desktop::unminimize_window(std::string_view label) {
  return with_window(label, [](PageWindow& window) { window.unminimize(); });
}

Result<void> Win32Desktop::focus_window(std::string_view label) {
  return with_window(label, [](PageWindow& window) { window.focus(); });
}

Result<void> Win32Desktop::set_window_size(std::string_view label, double width, double height) {
  return with_window(label, [width, height](PageWindow& window) { window.set_size(width, height); });
}

Result<void> Win32Desktop::move_window(std::string_view label, std::int32_t x, std::int32_t y) {
  return with_window(label, [x, y](PageWindow& window) { window.move(x, y); });
}

void Win32Desktop::on_command(PageWindow& window, PageMessage message) {
  const std::uint64_t page = window.page();
  if (!run_command_) return window.answer(page, message.id, fail("the program is not ready"));
  if (message.route != PageRoute::background) return window.answer(page, message.id, run_page_command(run_command_, message));
  background_.run([this, run = run_command_, label = window.label(), page, message = std::move(message)]() mutable {
    auto result = run_page_command(run, message);
    // The window belongs to the UI thread, and may have gone meanwhile.
    on_ui([label = std::move(label), page, id = std::move(message.id), result = std::move(result)](Win32Desktop& desktop) {
      if (PageWindow* target = desktop.find_window(label)) target->answer(page, id, result);
    });
  });
}

std::vector<Monitor> Win32Desktop::monitors() {
  std::vector<Monitor> list;
  for (auto& [monitor, primary] : read_monitors()) list.push_back(monitor);
  return list;
}

std::optional<Monitor> Win32Desktop::primary_monitor() {
  for (auto& [monitor, primary] : read_monitors()) {
    if (primary) return monitor;
  }
  return std::nullopt;
}

Result<void> Win32Desktop::build_tray(const TraySpec& spec) {
  {
    std::lock_guard lock(mutex_);
    if (!tray_id_.empty()) return fail("the tray icon is already built");
    tray_id_ = spec.id;
  }
  on_ui([spec](Win32Desktop& desktop) { desktop.tray_ = std::make_unique<NotifyIcon>(desktop.ui_.window(), spec); });
  return {};
}

bool Win32Desktop::tray_exists(std::string_view tray_id) {
  std::lock_guard lock(mutex_);
  return !tray_id_.empty() && tray_id_ == tray_id;
}

Result<void> Win32Desktop::with_tray(std::function<void(NotifyIcon&)> operation) {
  {
    std::lock_guard lock(mutex_);
    if (tray_id_.empty()) return fail("no tray icon");
  }
  on_ui([operation = std::move(operation)](Win32Desktop& desktop) {
    if (desktop.tray_) operation(*desktop.tray_);
  });
  return {};
}

Result<void> Win32Desktop::set_tray_tooltip(std::string_view tray_id, std::string_view text) {
  if (!tray_exists(tray_id)) return fail("no tray icon " + std::string(tray_id));
  return with_tray([text = std::string(text)](NotifyIcon& tray) { tray.set_tooltip(text); });
}

Result<void> Win32Desktop::set_tray_item_text(std::string_view item_id, std::string_view text) {
  return with_tray([id = std::string(item_id), text = std::string(text)](NotifyIcon& tray) { tray.set_item_text(id, text); });
}

Result<void> Win32Desktop::set_tray_item_enabled(std::string_view item_id, bool enabled) {
  return with_tray([id = std::string(item_id), enabled](NotifyIcon& tray) { tray.set_item_enabled(id, enabled); });
}

Result<void> Win32Desktop::enable_autostart() { return RunKeyAutostart(options_.autostart).enable(); }

Result<void> Win32Desktop::disable_autostart() { return RunKeyAutostart(options_.autostart).disable(); }

Result<bool> Win32Desktop::autostart_enabled() { return RunKeyAutostart(options_.autostart).enabled(); }

Result<std::filesystem::path> Win32Desktop::data_dir() {
  if (options_.data_dir) return *options_.data_dir;
  return default_data_dir();
}

// The dialog runs its own loop on the UI thread, where page commands run; a
// command sent to the background cannot show one (it must not wait for the UI thread).
Result<std::optional<std::filesystem::path>> Win32Desktop::choose_save_path(std::string_view suggested_name,
                                                                            std::string_view extension) {
  if (!ui_.is_current()) return fail("the save dialog can only be shown from the UI thread");
  PageWindow* main = find_window("main");
  return run_save_dialog(main != nullptr ? main->handle() : nullptr, suggested_name, extension);
}

void Win32Desktop::exit(int code) {
  exit_code_ = code;
  on_ui([](Win32Desktop&) { PostQuitMessage(0); });
}

}  // namespace hourloom::win32
