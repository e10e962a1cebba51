#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/tracker/probe.hpp"
#include "platform/linux/desktop_names.hpp"
#include "platform/linux/session_lock.hpp"
#include "platform/linux/wayland_idle.hpp"

namespace hourloom {

// The focused window as a wlroots compositor with Sway's IPC reports it.
struct SwayFocus {
  std::optional<std::uint32_t> pid;  // absent when the compositor does not know it
  std::string app_id;
  bool full_screen = false;
};

// The focused window in a Sway tree (GET_TREE's reply): the focused container
// that holds a view. Nothing when an empty workspace or no output has focus.
std::optional<SwayFocus> focused_in_sway_tree(const nlohmann::json& tree);

// The foreground probe on Sway and compositors that speak its IPC: the focused
// view's process id and full-screen mode come from the compositor's socket;
// idle time from the Wayland idle protocols; the rest is every Linux probe's.
class SwayProbe final : public ForegroundProbe {
 public:
  // `naming` and `lock` outlive the probe.
  SwayProbe(std::string socket_path, const DesktopEntryNames& naming, const SessionLock& lock);
  ~SwayProbe() override;
  SwayProbe(const SwayProbe&) = delete;
  SwayProbe& operator=(const SwayProbe&) = delete;

  std::optional<ForegroundApp> read_foreground_app(DisplayNameCache& names) override;
  std::uint32_t idle_milliseconds() override;
  bool input_desktop_locked() override;
  bool foreground_covers_monitor() override;

 private:
  std::optional<SwayFocus> focus();
  std::optional<nlohmann::json> request_tree();
  void disconnect();

  std::string socket_path_;
  const DesktopEntryNames& naming_;
  const SessionLock& lock_;
  WaylandIdle idle_;
  int socket_ = -1;
  std::chrono::steady_clock::time_point retry_at_{};
  // One tick asks for the application and then for full screen: one tree serves both.
  std::chrono::steady_clock::time_point focus_read_at_{};
  std::optional<SwayFocus> focus_;
};

}  // namespace hourloom
