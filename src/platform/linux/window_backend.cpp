/*
 * Keeps GDK on X11 for a Wayland session that also offers an X display, and otherwise leaves the
 * choice to GTK.
 */
#include "platform/linux/window_backend.hpp"

#include <gdk/gdk.h>

#include <iostream>

namespace hourloom {

std::string window_backend(const SessionFacts& facts) {
  // Without an X display, x11 would leave GDK nothing to open.
  return is_wayland_session(facts) && facts.x_display ? "x11" : "";
}

void choose_window_backend(const SessionFacts& facts) {
  const std::string backend = window_backend(facts);
  if (backend.empty()) return;
  gdk_set_allowed_backends(backend.c_str());
  std::cerr << "Hourloom: windows through XWayland, where the widget can keep its place above other windows" << std::endl;
}

}  // namespace hourloom
