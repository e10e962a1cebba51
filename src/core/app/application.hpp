#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app/app_state.hpp"
#include "core/app/desktop.hpp"
#include "core/error.hpp"
#include "core/icons/icon_source.hpp"
#include "core/tracker/clock.hpp"
#include "core/tracker/probe.hpp"

namespace hourloom {

class Tracker;

inline constexpr const char* kProductName = "Hourloom";
inline constexpr const char* kAppIdentifier = "org.hourloom.Hourloom";
inline constexpr const char* kMainLabel = "main";
inline constexpr const char* kWidgetLabel = "widget";
inline constexpr const char* kMinimizedArgument = "--minimized";

// The program without its windows: what the start-up hook, the exit path,
// the window-event handler, the tray and the command channel do. A platform
// shell owns one and forwards its events to it on the main thread.
class Application {
 public:
  struct Seams {
    Desktop& desktop;
    ForegroundProbe& probe;  // used by the tracker thread only
    Clock& clock;
    IconSource& icons;
  };

  explicit Application(Seams seams);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The start-up hook, in order. On error the shell stops the program with
  // "Failed to setup app: " + message. `start_tracker` false runs everything
  // but the thread (tools drive the tracker themselves).
  [[nodiscard]] Result<void> start(const std::vector<std::string>& args, bool start_tracker = true);
  // The exit path: stop requested, take the thread handle, join.
  void exit_path();

  // Window-event handler for a close request; true when the close must be cancelled.
  bool on_close_requested(std::string_view label);
  void on_second_instance();

  // Runs one command. A host calls this on its main thread, except for the
  // commands the page channel routes to the background (core/app/page_channel.hpp).
  [[nodiscard]] Result<nlohmann::ordered_json> invoke(std::string_view command, const nlohmann::json& args);

  AppState& state();
  WidgetState& widget();
  // Present after start(); the tracker of this process.
  // The tracker when started without its thread (tools drive it tick by tick); else null.
  Tracker* tracker();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hourloom
