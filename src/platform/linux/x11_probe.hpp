#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/tracker/probe.hpp"
#include "core/tracker/probe_rules.hpp"
#include "platform/linux/desktop_names.hpp"
#include "platform/linux/session_lock.hpp"

namespace hourloom {

// The foreground probe on X11. It keeps its own connection to the X server
// (XCB, so that errors come back with each reply instead of through a
// process-wide handler shared with GTK) and is used only by the tracker thread.
class X11Probe final : public ForegroundProbe {
 public:
  // Both outlive the probe; the lock is shared with whatever else asks for it.
  X11Probe(const DesktopEntryNames& naming, const SessionLock& lock);
  ~X11Probe() override;
  X11Probe(const X11Probe&) = delete;
  X11Probe& operator=(const X11Probe&) = delete;

  std::optional<ForegroundApp> read_foreground_app(DisplayNameCache& names) override;
  std::uint32_t idle_milliseconds() override;
  bool input_desktop_locked() override;
  bool foreground_covers_monitor() override;

 private:
  bool connect();
  void disconnect();
  std::optional<xcb_window_t> active_window();
  std::optional<std::uint32_t> window_pid(xcb_window_t window);
  std::optional<std::uint32_t> client_pid(xcb_window_t window);
  std::vector<std::uint32_t> property32(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, std::uint32_t max_items);
  std::optional<ScreenRect> frame_rect(xcb_window_t window);
  std::vector<ScreenRect> monitor_rects();

  const DesktopEntryNames& naming_;
  const SessionLock& lock_;
  xcb_connection_t* connection_ = nullptr;
  std::chrono::steady_clock::time_point retry_at_{};
  xcb_window_t root_ = 0;
  ScreenRect screen_{};
  bool has_screensaver_ = false;
  bool has_monitors_ = false;
  bool has_client_ids_ = false;
  xcb_atom_t net_active_window_ = 0;
  xcb_atom_t net_wm_pid_ = 0;
  xcb_atom_t net_frame_extents_ = 0;
  xcb_atom_t net_wm_window_type_ = 0;
  xcb_atom_t net_wm_window_type_desktop_ = 0;
};

}  // namespace hourloom
