#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app/desktop_base.hpp"
#include "core/app/page_assets.hpp"
#include "platform/linux/main_thread.hpp"
#include "platform/linux/page_server.hpp"
#include "platform/linux/status_notifier.hpp"
#include "platform/linux/web_window.hpp"

namespace hourloom {

// The Desktop on GTK 3 and WebKitGTK: windows showing the page, the tray as a
// StatusNotifierItem, XDG autostart and the XDG data directory.
// GTK is touched only on the main thread; calls from other threads are queued
// there and answered at once (they never wait for the main thread).
class GtkDesktop final : public DesktopBase<WebWindow, StatusNotifierItem> {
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

  void set_quit(std::function<void()> quit) { quit_ = std::move(quit); }
  // Once GTK is initialised, on the main thread: monitors, the window icon.
  void attach_display();

  // Desktop
  std::vector<Monitor> monitors() override;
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
  void post_to_ui(std::function<void()> task) override { post_to_main(std::move(task)); }
  bool on_ui_thread() const override { return on_main_thread(); }
  std::unique_ptr<WebWindow> make_window(const WindowSpec& spec) override;
  std::unique_ptr<StatusNotifierItem> make_tray(const TraySpec& spec) override;
  void quit() override;
  void show_notification(const std::string& title, const std::string& body,
                         const std::vector<NotificationAction>& actions) override;
  static void on_notification_action(GSimpleAction* action, GVariant* parameter, gpointer self);
  void release_unused_context();
  std::vector<Monitor> read_monitors();
  void refresh_monitors();
  static void on_monitors_changed(GdkScreen*, gpointer self);

  bool said_no_notifications_ = false;  // main thread
  AssetTable assets_;
  std::chrono::milliseconds release_after_;
  std::function<void()> quit_;
  std::unique_ptr<PageServer> pages_;  // main thread; only while a window holds a view

  std::mutex monitors_mutex_;
  std::vector<Monitor> monitors_;
};

}  // namespace hourloom
