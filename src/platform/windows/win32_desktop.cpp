#include "platform/windows/win32_desktop.hpp"

#include <shellscalingapi.h>

#include <utility>

#include "platform/windows/data_dir.hpp"
#include "platform/windows/save_dialog.hpp"

namespace hourloom::win32 {
namespace {

struct MonitorRead {
  Monitor whole;
  Monitor work;  // without the taskbar and other docked bars
  bool primary = false;
};

Monitor monitor_of(const RECT& rect, double scale) {
  return Monitor{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, scale};
}

struct MonitorReading {
  const MonitorInfoReader& read;
  std::vector<MonitorRead> list;
};

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM context) {
  auto& reading = *reinterpret_cast<MonitorReading*>(context);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!reading.read || reading.read(monitor, &info) == 0) return TRUE;
  UINT dpi_x = 96;
  UINT dpi_y = 96;
  if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) || dpi_x == 0) dpi_x = 96;
  // The process is per-monitor aware: these rectangles are in physical pixels.
  reading.list.push_back(
      {monitor_of(info.rcMonitor, dpi_x / 96.0), monitor_of(info.rcWork, dpi_x / 96.0), (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
  return TRUE;
}

std::vector<MonitorRead> read_monitors(const MonitorInfoReader& read) {
  MonitorReading reading{read, {}};
  EnumDisplayMonitors(nullptr, nullptr, &add_monitor, reinterpret_cast<LPARAM>(&reading));
  return std::move(reading.list);
}

}  // namespace

ColorScheme color_scheme_for(std::string_view theme) {
  if (theme == "light") return ColorScheme::light;
  if (theme == "dark") return ColorScheme::dark;
  return ColorScheme::system;
}

Win32Desktop::Win32Desktop(WebEngine& engine, Options options) : engine_(engine), options_(std::move(options)) {
  ui_.set_handler([this](UINT message, WPARAM wparam, LPARAM lparam) { return on_system_message(message, wparam, lparam); });
}

std::optional<LRESULT> Win32Desktop::on_system_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_QUERYENDSESSION:
      // Nothing to save or ask: the session may end. The exit path waits for
      // WM_ENDSESSION, as another program may still cancel the end, and
      // tracking must then go on.
      return TRUE;
    case WM_ENDSESSION:
      if (wparam != FALSE) {
        for (auto& [label, window] : windows()) window->end_session();
      }
      if (wparam != FALSE && session_ending_) {
        session_ending_();
        session_ending_ = nullptr;
        // Should Windows let the process live on, it ends by itself.
        PostQuitMessage(0);
      }
      return 0;
    default:
      break;
  }
  if (message == UiThread::quit_request_message()) {
    // The loop ends and the program's exit path runs after it, as after "Quit".
    quit();
    return 0;
  }
  if (NotifyIcon* icon = tray()) return icon->handle(message, wparam, lparam);
  return std::nullopt;
}

// The windows and the tray go before the UI thread's window they post to.
Win32Desktop::~Win32Desktop() { close_all(); }

std::unique_ptr<PageWindow> Win32Desktop::make_window(const WindowSpec& spec) {
  PageWindowEvents events;
  events.command = [this](PageWindow& window, PageMessage message) { on_command(window, std::move(message)); };
  events.close_requested = [this](std::string_view label) { return close_requested(label); };
  events.destroyed = [this](std::string_view label) { forget_window(std::string(label)); };
  events.start_script = [this](const std::string& label) { return start_script(label, "windows"); };
  events.color_scheme = [this] { return color_scheme_for(theme()); };
  return std::make_unique<PageWindow>(spec, engine_, std::move(events), options_.release_hidden_views_after);
}

// The balloon has no buttons: its click opens what the notification is about,
// where every choice it would have offered is.
void Win32Desktop::show_notification(const std::string& title, const std::string& body,
                                     const std::vector<NotificationAction>&) {
  if (NotifyIcon* icon = tray()) icon->show_balloon(title, body, [this] { notification_clicked(""); });
}

std::unique_ptr<NotifyIcon> Win32Desktop::make_tray(const TraySpec& spec) {
  NotifyArea area = options_.notify_area;
  // With no icon to open it from, a program started hidden shows its window.
  area.gave_up = [this] {
    if (PageWindow* main = find_window("main")) main->show();
  };
  return std::make_unique<NotifyIcon>(ui_.window(), spec, std::move(area));
}

void Win32Desktop::quit() { PostQuitMessage(0); }

void Win32Desktop::theme_changed(const std::string& theme) {
  const ColorScheme scheme = color_scheme_for(theme);
  for (auto& [label, window] : windows()) window->set_color_scheme(scheme);
}

void Win32Desktop::on_command(PageWindow& window, PageMessage message) {
  // An answer finds its window by label, and is dropped when the page that asked has gone.
  Answer answer = [this, label = window.label(), page = window.page(), id = message.id](const Result<nlohmann::ordered_json>& result) {
    if (PageWindow* target = find_window(label)) target->answer(page, id, result);
  };
  route_message(window, std::move(message), std::move(answer));
}

std::vector<Monitor> Win32Desktop::monitors() {
  std::vector<Monitor> list;
  for (const MonitorRead& read : read_monitors(options_.monitor_info)) list.push_back(read.whole);
  return list;
}

std::optional<Monitor> Win32Desktop::primary_monitor() {
  // Where the widget goes by default: its corner of the work area, clear of
  // a taskbar docked at the top or the side.
  for (const MonitorRead& read : read_monitors(options_.monitor_info)) {
    if (read.primary) return read.work;
  }
  return std::nullopt;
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

Result<std::optional<std::filesystem::path>> Win32Desktop::choose_folder(std::string_view title,
                                                                         const std::filesystem::path& start) {
  if (!ui_.is_current()) return fail("the folder chooser can only be shown from the UI thread");
  PageWindow* main = find_window("main");
  return run_folder_dialog(main != nullptr ? main->handle() : nullptr, title, start);
}

}  // namespace hourloom::win32
