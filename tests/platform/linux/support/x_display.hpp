#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hourloom::testing {

struct WindowGeometry {
  int x = 0;  // relative to the root
  int y = 0;
  int width = 0;
  int height = 0;
};

// The test's own look at the X server: which top-level windows exist, their
// titles, owners, state and properties. There is no window manager under
// Xvfb, so the top-level windows are the root's children.
class XDisplay {
 public:
  XDisplay();
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  xcb_connection_t* connection() const { return connection_; }
  xcb_window_t root() const { return root_; }
  xcb_atom_t atom(const std::string& name);

  std::vector<xcb_window_t> top_level_windows();
  // The top-level window with this title (WM_NAME or _NET_WM_NAME) owned by the process, if any.
  std::optional<xcb_window_t> find_window(const std::string& title, std::uint32_t pid);
  std::string title(xcb_window_t window);
  std::optional<std::uint32_t> pid(xcb_window_t window);
  bool viewable(xcb_window_t window);
  std::optional<WindowGeometry> geometry(xcb_window_t window);
  std::uint8_t depth(xcb_window_t window);
  std::vector<std::uint32_t> property32(xcb_window_t window, const std::string& name);
  void set_property32(xcb_window_t window, const std::string& name, xcb_atom_t type, const std::vector<std::uint32_t>& values);
  void delete_property(xcb_window_t window, const std::string& name);
  // Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW).
  void request_close(xcb_window_t window);
  void sync();

 private:
  xcb_connection_t* connection_;
  xcb_window_t root_ = 0;
};

}  // namespace hourloom::testing
