#pragma once

#include <string>

#include "platform/linux/make_probe.hpp"

namespace hourloom {

// The GDK backend our windows use on this session, or empty for GTK's own
// choice. On Wayland that is XWayland whenever there is an X display: GTK 3's
// Wayland backend can neither put the widget back where the user left it nor
// keep it above other windows, and a Wayland client cannot learn which
// monitor it is on before it is shown.
std::string window_backend(const SessionFacts& facts);

// Restricts GDK to window_backend's choice, for this process only (programs
// we open keep the session's own), and says so on standard error. Call
// before GTK opens its display.
void choose_window_backend(const SessionFacts& facts);

}  // namespace hourloom
