/*
 * Checks which GDK backend is picked from plain facts about the session, with no display needed;
 * an empty answer leaves the choice to GTK.
 */
#include "platform/linux/window_backend.hpp"

#include <gtest/gtest.h>

namespace hourloom {
namespace {

TEST(WindowBackend, OnWaylandOurWindowsGoThroughXWaylandWhenThereIsOne) {
  struct Case {
    const char* name;
    SessionFacts facts;
    std::string backend;
  };
  // The session type outweighs the displays: with both flags true, "x11" gives an empty answer,
  // while an empty type gives "x11".
  const Case cases[] = {
      {"GNOME on Wayland with XWayland", {"wayland", "GNOME", true, true, false, std::nullopt}, "x11"},
      {"Sway with XWayland", {"wayland", "sway", true, true, true, std::nullopt}, "x11"},
      {"Wayland by its display alone, with XWayland", {"", "", true, true, false, std::nullopt}, "x11"},
      {"Wayland without XWayland: GTK's own Wayland windows", {"wayland", "KDE", true, false, false, std::nullopt}, ""},
      {"an X11 session", {"x11", "GNOME", false, true, false, std::nullopt}, ""},
      {"an X11 session with a Wayland display left in the environment", {"x11", "", true, true, false, std::nullopt}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(window_backend(c.facts), c.backend);
  }
}

}  // namespace
}  // namespace hourloom
