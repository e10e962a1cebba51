#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace hourloom {

// Broadcasts a named event with a JSON payload to every page. Callable from any
// thread; never waits for the pages.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
};

struct WindowSpec {
  std::string label;
  std::string title;
  double width = 0;  // logical pixels
  double height = 0;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool decorations = true;
  bool shadow = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool visible = false;
  bool focused = true;  // takes focus when created or shown
  bool centered = false;
};

// A monitor's full rectangle in physical pixels.
struct Monitor {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
};

struct TrayItemSpec {
  std::string id;  // empty for a separator
  std::string text;
  bool submenu = false;  // opens a list of choices, given by set_tray_choices
};

// One entry of a tray submenu; choosing it calls the menu handler with its id.
// At most one of a list is checked: the choice in effect.
struct TrayChoice {
  std::string id;
  std::string text;
  bool checked = false;
  bool operator==(const TrayChoice&) const = default;
};

struct TraySpec {
  std::string id;
  std::string tooltip;
  std::vector<TrayItemSpec> items;
  // Called on the main thread.
  std::function<void(std::string_view item_id)> on_menu;
  std::function<void()> on_left_click;
};

// A choice offered on a notification, besides clicking its body.
struct NotificationAction {
  std::string id;  // never empty: the empty id is the body's click
  std::string label;
};

// Everything the core needs from a desktop. Window and tray operations may be
// called from any thread; a platform runs them on its main thread. Calls from
// other threads must not wait for the main thread: it may itself be waiting
// for the tracker thread at exit.
class Desktop : public EventSink {
 public:
  // Windows, by label. Creating a label that exists is an error.
  [[nodiscard]] virtual Result<void> create_window(const WindowSpec& spec) = 0;
  virtual bool window_exists(std::string_view label) = 0;
  [[nodiscard]] virtual Result<void> show_window(std::string_view label) = 0;
  [[nodiscard]] virtual Result<void> hide_window(std::string_view label) = 0;
  [[nodiscard]] virtual Result<void> unminimize_window(std::string_view label) = 0;
  [[nodiscard]] virtual Result<void> focus_window(std::string_view label) = 0;
  [[nodiscard]] virtual Result<void> set_window_size(std::string_view label, double width, double height) = 0;  // logical
  [[nodiscard]] virtual Result<void> move_window(std::string_view label, std::int32_t x, std::int32_t y) = 0;   // physical

  virtual std::vector<Monitor> monitors() = 0;
  // The monitor containing the desktop origin, if any.
  virtual std::optional<Monitor> primary_monitor() = 0;

  [[nodiscard]] virtual Result<void> build_tray(const TraySpec& spec) = 0;
  virtual bool tray_exists(std::string_view tray_id) = 0;
  [[nodiscard]] virtual Result<void> set_tray_tooltip(std::string_view tray_id, std::string_view text) = 0;
  [[nodiscard]] virtual Result<void> set_tray_item_text(std::string_view item_id, std::string_view text) = 0;
  [[nodiscard]] virtual Result<void> set_tray_item_enabled(std::string_view item_id, bool enabled) = 0;
  // Replaces the entries of a submenu item, in their order.
  [[nodiscard]] virtual Result<void> set_tray_choices(std::string_view item_id, std::vector<TrayChoice> choices) = 0;

  // Shows a notification of the system's own kind. The user's click on it
  // comes back to the notification handler on the main thread, like a tray
  // item's, with the chosen action's id, or an empty id for the body. A
  // desktop that cannot show one shows nothing: a notification is never
  // the only way to reach what it offers.
  virtual void notify(std::string_view title, std::string_view body, std::vector<NotificationAction> actions) = 0;
  // Set before the first notification; replaces the one set before.
  virtual void set_notification_handler(std::function<void(std::string_view action_id)> handler) = 0;

  // Start at login with "--minimized".
  [[nodiscard]] virtual Result<void> enable_autostart() = 0;
  [[nodiscard]] virtual Result<void> disable_autostart() = 0;
  [[nodiscard]] virtual Result<bool> autostart_enabled() = 0;

  [[nodiscard]] virtual Result<std::filesystem::path> data_dir() = 0;

  // Asks the user where to save a file, in the platform's own save dialog, over
  // the main window. `suggested_name` ends in `extension` ("csv", "json"). Nothing
  // when the user cancels. Runs on the main thread and returns once the dialog
  // has closed; the default is for desktops that cannot show one.
  [[nodiscard]] virtual Result<std::optional<std::filesystem::path>> choose_save_path(std::string_view suggested_name,
                                                                        std::string_view extension) {
    (void)suggested_name;
    (void)extension;
    return fail("saving a file is not available here");
  }
  // Asks the user for a folder, in the platform's own folder chooser over the
  // main window, opening at `start` when that is a folder. Nothing when the
  // user cancels. Main thread only, like the save dialog; the default is for
  // desktops that cannot show one.
  [[nodiscard]] virtual Result<std::optional<std::filesystem::path>> choose_folder(std::string_view title,
                                                                     const std::filesystem::path& start) {
    (void)title;
    (void)start;
    return fail("choosing a folder is not available here");
  }
  // Ends the event loop; the exit path then runs and the process ends with `code`.
  virtual void exit(int code) = 0;
};

}  // namespace hourloom
