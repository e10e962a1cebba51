#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/desktop_base.hpp"
#include "core/app/page_channel.hpp"
#include "platform/windows/autostart.hpp"
#include "platform/windows/notify_icon.hpp"
#include "platform/windows/page_window.hpp"
#include "platform/windows/ui_thread.hpp"
#include "platform/windows/web_engine.hpp"

namespace hourloom::win32 {

// The page's colour scheme for a `theme` setting ("light", "dark", else the system's).
ColorScheme color_scheme_for(std::string_view theme);

// How the desktop reads a monitor's whole and work areas: GetMonitorInfoW.
using MonitorInfoReader = std::function<BOOL(HMONITOR monitor, MONITORINFO* info)>;

// The Desktop on Win32: windows showing the page through the web engine, the
// tray icon, start with Windows through the Run key and the roaming data
// folder. Made on the UI thread, which owns every window; calls from other
// threads are queued there and answered at once (they never wait for it).
class Win32Desktop final : public DesktopBase<PageWindow, NotifyIcon> {
 public:
  // A hidden window keeps its page this long, so that opening it again soon
  // shows it at once and as it was; then its view is released.
  static constexpr std::chrono::milliseconds kReleaseHiddenViewsAfter = std::chrono::seconds(60);

  struct Options {
    std::chrono::milliseconds release_hidden_views_after = kReleaseHiddenViewsAfter;
    std::optional<std::filesystem::path> data_dir;  // else the roaming folder
    AutostartEntry autostart;
    NotifyArea notify_area;
    // Wine's monitors have no taskbar: its tests dock one through here.
    MonitorInfoReader monitor_info = [](HMONITOR monitor, MONITORINFO* info) { return GetMonitorInfoW(monitor, info); };
  };

  Win32Desktop(WebEngine& engine, Options options);
  ~Win32Desktop() override;
  Win32Desktop(const Win32Desktop&) = delete;
  Win32Desktop& operator=(const Win32Desktop&) = delete;

  UiThread& ui_thread() { return ui_; }
  // What runs when Windows ends the session (log-off, shutdown, restart): the
  // program's exit path. Windows may end the process as soon as its
  // WM_ENDSESSION is answered, and no WM_QUIT comes, so it runs before that.
  void set_session_ending(std::function<void()> ending) { session_ending_ = std::move(ending); }

  // Desktop
  std::vector<Monitor> monitors() override;
  // The primary monitor's work area: the one caller places the widget in it.
  std::optional<Monitor> primary_monitor() override;
  Result<void> enable_autostart() override;
  Result<void> disable_autostart() override;
  Result<bool> autostart_enabled() override;
  Result<std::filesystem::path> data_dir() override;
  [[nodiscard]] Result<std::optional<std::filesystem::path>> choose_save_path(std::string_view suggested_name,
                                                                std::string_view extension) override;
  [[nodiscard]] Result<std::optional<std::filesystem::path>> choose_folder(std::string_view title,
                                                             const std::filesystem::path& start) override;

 private:
  void post_to_ui(std::function<void()> task) override { ui_.post(std::move(task)); }
  bool on_ui_thread() const override { return ui_.is_current(); }
  std::unique_ptr<PageWindow> make_window(const WindowSpec& spec) override;
  std::unique_ptr<NotifyIcon> make_tray(const TraySpec& spec) override;
  void quit() override;
  void theme_changed(const std::string& theme) override;
  void show_notification(const std::string& title, const std::string& body,
                         const std::vector<NotificationAction>& actions) override;
  void on_command(PageWindow& window, PageMessage message);
  std::optional<LRESULT> on_system_message(UINT message, WPARAM wparam, LPARAM lparam);

  WebEngine& engine_;
  std::function<void()> session_ending_;
  Options options_;
  UiThread ui_;
};

}  // namespace hourloom::win32
