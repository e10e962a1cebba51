#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/background_tasks.hpp"
#include "core/app/desktop.hpp"
#include "core/app/page_channel.hpp"
#include "platform/windows/autostart.hpp"
#include "platform/windows/notify_icon.hpp"
#include "platform/windows/page_window.hpp"
#include "platform/windows/ui_thread.hpp"
#include "platform/windows/web_engine.hpp"

namespace hourloom::win32 {

// The page's colour scheme for a `theme` setting ("light", "dark", else the system's).
ColorScheme color_scheme_for(std::string_view theme);

// The Desktop on Win32: windows showing the page through the web engine, the
// tray icon, start with Windows through the Run key and the roaming data
// folder. Made on the UI thread, which owns every window; calls from other
// threads are queued there and answered at once (they never wait for it).
class Win32Desktop final : public Desktop {
 public:
  // A hidden window keeps its page this long, so that opening it again soon
  // shows it at once and as it was; then its view is released.
  static constexpr std::chrono::milliseconds kReleaseHiddenViewsAfter = std::chrono::seconds(60);

  struct Options {
    std::chrono::milliseconds release_hidden_views_after = kReleaseHiddenViewsAfter;
    std::optional<std::filesystem::path> data_dir;  // else the roaming folder
    AutostartEntry autostart;
  };

  Win32Desktop(WebEngine& engine, Options options);
  ~Win32Desktop() override;
  Win32Desktop(const Win32Desktop&) = delete;
  Win32Desktop& operator=(const Win32Desktop&) = delete;

  // Set before the message loop runs: what runs the pages' commands, whether
  // a close request is cancelled (true keeps the window) and the stored theme
  // for new views.
  void set_program(CommandRunner run, std::function<bool(std::string_view label)> close_requested,
                   std::function<ColorScheme()> stored_color_scheme);
  int exit_code() const { return exit_code_.load(); }
  void wait_for_background_commands() { background_.wait_all(); }
  UiThread& ui_thread() { return ui_; }

  // UI thread only; null when absent.
  PageWindow* find_window(std::string_view label);
  NotifyIcon* tray() { return tray_.get(); }

  // EventSink
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;

  // Desktop
  Result<void> create_window(const WindowSpec& spec) override;
  bool window_exists(std::string_view label) override;
  Result<void> show_window(std::string_view label) override;
  Result<void> hide_window(std::string_view label) override;
  Result<void> unminimize_window(std::string_view label) override;
  Result<void> focus_window(std::string_view label) override;
  Result<void> set_window_size(std::string_view label, double width, double height) override;
  Result<void> move_window(std::string_view label, std::int32_t x, std::int32_t y) override;
  std::vector<Monitor> monitors() override;
  std::optional<Monitor> primary_monitor() override;
  Result<void> build_tray(const TraySpec& spec) override;
  bool tray_exists(std::string_view tray_id) override;
  Result<void> set_tray_tooltip(std::string_view tray_id, std::string_view text) override;
  Result<void> set_tray_item_text(std::string_view item_id, std::string_view text) override;
  Result<void> set_tray_item_enabled(std::string_view item_id, bool enabled) override;
  Result<void> enable_autostart() override;
  Result<void> disable_autostart() override;
  Result<bool> autostart_enabled() override;
  Result<std::filesystem::path> data_dir() override;
  [[nodiscard]] Result<std::optional<std::filesystem::path>> choose_save_path(std::string_view suggested_name,
                                                                std::string_view extension) override;
  void exit(int code) override;

 private:
  // Runs task(*this) on the UI thread: at once when called there, otherwise
  // queued, and then only if the desktop still exists when it runs.
  template <class Task>
  void on_ui(Task task);
  Result<void> with_window(std::string_view label, std::function<void(PageWindow&)> operation);
  Result<void> with_tray(std::function<void(NotifyIcon&)> operation);
  void create_now(const WindowSpec& spec);
  void forget_window(std::string_view label);
  void on_command(PageWindow& window, PageMessage message);

  WebEngine& engine_;
  Options options_;
  UiThread ui_;
  CommandRunner run_command_;
  std::function<bool(std::string_view label)> close_requested_;
  std::function<ColorScheme()> stored_color_scheme_;
  std::optional<ColorScheme> color_scheme_;  // UI thread; set by the `theme` event
  std::atomic<int> exit_code_{0};
  // Lets queued work find out whether the desktop still exists when it runs.
  std::shared_ptr<Win32Desktop*> self_;

  std::map<std::string, std::unique_ptr<PageWindow>, std::less<>> windows_;  // UI thread
  std::unique_ptr<NotifyIcon> tray_;  // UI thread
  BackgroundTasks background_;

  std::mutex mutex_;  // guards what other threads read below
  std::set<std::string, std::less<>> labels_;
  std::string tray_id_;
};

}  // namespace hourloom::win32
