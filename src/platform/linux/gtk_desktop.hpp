#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app/desktop.hpp"
#include "core/app/page_assets.hpp"
#include "core/app/background_tasks.hpp"
#include "platform/linux/page_server.hpp"
#include "platform/linux/status_notifier.hpp"
#include "platform/linux/web_window.hpp"

namespace hourloom {

// The Desktop on GTK 3 and WebKitGTK: windows showing the page, the tray as a
// StatusNotifierItem, XDG autostart and the XDG data directory.
// GTK is touched only on the main thread; calls from other threads are queued
// there and answered at once (they never wait for the main thread).
class GtkDesktop final : public Desktop {
 public:
  // A hidden window keeps its page this long, so that opening it again soon
  // shows it at once and as it was; after that its web view is released (see
  // WebWindow). Long enough for a window closed by mistake or a quick look
  // back; short next to a day in the tray, where the view would hold about
  // 150 MB for nothing.
  static constexpr std::chrono::milliseconds kReleaseHiddenViewsAfter = std::chrono::seconds(60);

  explicit GtkDesktop(AssetTable assets, std::chrono::milliseconds release_hidden_views_after = kReleaseHiddenViewsAfter);
  ~GtkDesktop() override;
  GtkDesktop(const GtkDesktop&) = delete;
  GtkDesktop& operator=(const GtkDesktop&) = delete;

  // Set before the main loop runs: what runs the pages' commands, and whether a
  // close request is cancelled (true keeps the window).
  void set_program(CommandRunner run, std::function<bool(std::string_view label)> close_requested) {
    run_command_ = std::move(run);
    close_requested_ = std::move(close_requested);
  }
  void set_quit(std::function<void()> quit) { quit_ = std::move(quit); }
  // Once GTK is initialised, on the main thread: monitors, the window icon.
  void attach_display();
  int exit_code() const { return exit_code_.load(); }
  // Lets commands still running off the main thread finish (exit path).
  void wait_for_background_commands() { background_.wait_all(); }

  // Main thread only; null when absent.
  WebWindow* find_window(std::string_view label);
  StatusNotifierItem* tray() { return tray_.get(); }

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
  // Runs task(*this) on the main thread: at once when called there, otherwise
  // queued, and then only if the desktop still exists when it runs.
  template <class Task>
  void on_main(Task task);
  Result<void> with_window(std::string_view label, std::function<void(WebWindow&)> operation);
  Result<void> with_tray(std::function<void(StatusNotifierItem&)> operation);
  void create_now(const WindowSpec& spec);
  void forget_window(std::string_view label);
  void release_unused_context();
  void on_message(WebWindow& window, PageMessage message, std::shared_ptr<PageReply> reply);
  std::vector<Monitor> read_monitors();
  void refresh_monitors();
  static void on_monitors_changed(GdkScreen*, gpointer self);

  AssetTable assets_;
  CommandRunner run_command_;
  std::function<bool(std::string_view label)> close_requested_;
  std::chrono::milliseconds release_after_;
  std::function<void()> quit_;
  std::atomic<int> exit_code_{0};
  // Lets queued work find out whether the desktop still exists when it runs.
  std::shared_ptr<GtkDesktop*> self_;

  std::unique_ptr<PageServer> pages_;  // main thread; only while a window holds a view
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;  // main thread
  std::unique_ptr<StatusNotifierItem> tray_;  // main thread
  BackgroundTasks background_;

  std::mutex mutex_;  // guards what other threads read below
  std::set<std::string, std::less<>> labels_;
  std::string tray_id_;
  std::vector<Monitor> monitors_;
};

}  // namespace hourloom
