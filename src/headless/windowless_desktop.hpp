#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app/desktop.hpp"

namespace hourloom {

// The desktop of hourloom-cli, which has no screen: windows, tray texts and
// autostart are plain state, every event goes to one listener (serve prints
// them), and the save and folder dialogs answer what they were told. It keeps
// nothing per call unless asked to record (the tests' FakeDesktop), so a
// server that runs all day does not grow.
class WindowlessDesktop : public Desktop {
 public:
  struct Window {
    WindowSpec spec;
    bool visible = false;
    bool minimized = false;
    double width = 0;
    double height = 0;
    std::optional<std::pair<std::int32_t, std::int32_t>> position;
  };
  struct Event {
    std::string name;
    nlohmann::ordered_json payload;
  };
  struct Notification {
    std::string title;
    std::string body;
    std::vector<NotificationAction> actions;
  };

  enum class Recording { off, on };
  explicit WindowlessDesktop(std::filesystem::path data_dir, Recording recording = Recording::off)
      : data_dir_(std::move(data_dir)), recording_(recording == Recording::on) {}

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  [[nodiscard]] Result<void> create_window(const WindowSpec& spec) override;
  bool window_exists(std::string_view label) override;
  [[nodiscard]] Result<void> show_window(std::string_view label) override;
  [[nodiscard]] Result<void> hide_window(std::string_view label) override;
  [[nodiscard]] Result<void> unminimize_window(std::string_view label) override;
  [[nodiscard]] Result<void> focus_window(std::string_view label) override;
  [[nodiscard]] Result<void> set_window_size(std::string_view label, double width, double height) override;
  [[nodiscard]] Result<void> move_window(std::string_view label, std::int32_t x, std::int32_t y) override;
  std::vector<Monitor> monitors() override;
  std::optional<Monitor> primary_monitor() override;
  [[nodiscard]] Result<void> build_tray(const TraySpec& spec) override;
  bool tray_exists(std::string_view tray_id) override;
  [[nodiscard]] Result<void> set_tray_tooltip(std::string_view tray_id, std::string_view text) override;
  [[nodiscard]] Result<void> set_tray_item_text(std::string_view item_id, std::string_view text) override;
  [[nodiscard]] Result<void> set_tray_item_enabled(std::string_view item_id, bool enabled) override;
  [[nodiscard]] Result<void> set_tray_choices(std::string_view item_id, std::vector<TrayChoice> choices) override;
  [[nodiscard]] Result<void> enable_autostart() override;
  [[nodiscard]] Result<void> disable_autostart() override;
  [[nodiscard]] Result<bool> autostart_enabled() override;
  [[nodiscard]] Result<std::filesystem::path> data_dir() override;
  [[nodiscard]] Result<std::optional<std::filesystem::path>> choose_save_path(std::string_view suggested_name,
                                                                               std::string_view extension) override;
  [[nodiscard]] Result<std::optional<std::filesystem::path>> choose_folder(std::string_view title,
                                                                            const std::filesystem::path& start) override;
  void notify(std::string_view title, std::string_view body, std::vector<NotificationAction> actions) override;
  void set_notification_handler(std::function<void(std::string_view action_id)> handler) override;
  void exit(int code) override;

  // Inspection and set-up, all thread-safe.
  std::optional<Window> window(std::string_view label) const;
  std::string tray_tooltip() const;
  std::string tray_item_text(std::string_view id) const;
  bool tray_item_enabled(std::string_view id) const;
  // The entries a submenu item was last given.
  std::vector<TrayChoice> tray_choices(std::string_view id) const;
  std::optional<TraySpec> tray() const;
  std::optional<int> exit_code() const;
  void set_monitors(std::vector<Monitor> monitors, std::optional<Monitor> primary);
  // What the save dialog answers from now on: a path, nothing (cancel, the
  // default) or an error.
  void answer_save_dialog(Result<std::optional<std::filesystem::path>> answer);
  // The same for the folder chooser.
  void answer_folder_dialog(Result<std::optional<std::filesystem::path>> answer);
  // Called on every emitted event, outside the desktop's lock.
  void on_event(std::function<void(const Event&)> listener);

 protected:
  void record(std::string call);
  template <class Change>
  [[nodiscard]] Result<void> window_op(const char* name, std::string_view label, Change change);

  mutable std::mutex mutex_;
  std::filesystem::path data_dir_;
  bool recording_ = false;  // calls, events and notifications kept for inspection
  std::vector<std::string> calls_;
  std::vector<Event> events_;
  std::map<std::string, Window, std::less<>> windows_;
  std::optional<TraySpec> tray_;
  std::string tooltip_;
  std::map<std::string, std::pair<std::string, bool>, std::less<>> items_;
  std::map<std::string, std::vector<TrayChoice>, std::less<>> choices_;
  bool autostart_ = false;
  std::optional<int> exit_code_;
  std::vector<Monitor> monitors_{{0, 0, 1920, 1080, 1.0}};
  std::optional<Monitor> primary_ = Monitor{0, 0, 1920, 1080, 1.0};
  std::optional<std::string> tray_error_;
  std::optional<std::string> window_error_;
  Result<std::optional<std::filesystem::path>> save_answer_ = std::nullopt;
  Result<std::optional<std::filesystem::path>> folder_answer_ = std::nullopt;
  std::function<void(const Event&)> listener_;
  std::vector<Notification> notifications_;
  std::function<void(std::string_view action_id)> notification_handler_;
};

}  // namespace hourloom
