#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/tracker/probe.hpp"
#include "platform/linux/desktop_names.hpp"
#include "platform/linux/gnome_probe.hpp"
#include "platform/linux/session_lock.hpp"

namespace hourloom {

// What the session says about itself, read once at start.
struct SessionFacts {
  std::string session_type;     // XDG_SESSION_TYPE
  std::string current_desktop;  // XDG_CURRENT_DESKTOP, a colon-separated list
  bool wayland_display = false; // WAYLAND_DISPLAY is set
  bool x_display = false;       // DISPLAY is set
  bool sway_ipc = false;        // SWAYSOCK names a socket
  // Asked of the bus only on GNOME on Wayland: whether our extension is there.
  std::optional<GnomeShellFacts> gnome;
};

SessionFacts session_facts_from_environment();

bool is_wayland_session(const SessionFacts& facts);

// Whether this session is GNOME on Wayland, where our extension is the way in.
bool is_gnome_on_wayland(const SessionFacts& facts);

// Which probe can see the application in front on this session. On Wayland the
// X server (XWayland, if any) sees only some windows, so an X11 probe there
// would record the wrong application: "none" is chosen instead.
ProbeChoice choose_probe(const SessionFacts& facts);

// The probe for this session, chosen by choose_probe; the choice is written
// as one line on standard error and answered by the probe's choice().
// `naming` and `lock` outlive the probe.
std::unique_ptr<ForegroundProbe> make_probe(const DesktopEntryNames& naming, const SessionLock& lock);

}  // namespace hourloom
