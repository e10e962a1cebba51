/*
 * Answers the tracker's questions about the active window, idle time and monitor coverage by
 * asking the X server over XCB. Queries that need the server start with connect(), which opens the
 * connection on first use, replaces a broken one and fills in the root window, atoms and extension
 * flags the helpers rely on. The helpers that take a window therefore expect connect() to have
 * succeeded already. A failed request yields an empty reply, which ends as no app, zero idle time
 * or not covered. The lock state comes from the shared SessionLock and needs no connection.
 */
#include "platform/linux/x11_probe.hpp"

#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/screensaver.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>


namespace hourloom {
namespace {

// Queries made within this time of a failed attempt return their empty answer at once instead of
// trying the server again.
constexpr auto kReconnectPause = std::chrono::seconds(5);

// XCB allocates replies with malloc, so the owner must release them with free rather than delete.
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// Waits for a reply; an error (a window that vanished meanwhile) gives none.
template <class T, class Cookie, class Fetch>
Reply<T> fetch(xcb_connection_t* connection, Cookie cookie, Fetch reply_for) {
  // The caller owns the error XCB hands back, so it is freed here; on success it stays null and
  // free does nothing.
  xcb_generic_error_t* error = nullptr;
  Reply<T> reply(reply_for(connection, cookie, &error));
  std::free(error);
  return reply;
}

bool extension_present(xcb_connection_t* connection, xcb_extension_t* extension) {
  // This data belongs to XCB's cache for the connection and must not be freed, so it is not held
  // in a Reply.
  const xcb_query_extension_reply_t* data = xcb_get_extension_data(connection, extension);
  return data != nullptr && data->present != 0;
}

}  // namespace

X11Probe::X11Probe(const DesktopEntryNames& naming, const SessionLock& lock) : naming_(naming), lock_(lock) {}

X11Probe::~X11Probe() { disconnect(); }

// Returns true with a usable connection. An XCB connection in error never recovers, so it is
// closed and a new one opened. Only a failed attempt moves retry_at_, so a connection that breaks
// later is not held back by a new pause.
bool X11Probe::connect() {
  if (connection_ != nullptr) {
    if (xcb_connection_has_error(connection_) == 0) return true;
    disconnect();
  }
  const auto now = std::chrono::steady_clock::now();
  if (now < retry_at_) return false;
  int screen_number = 0;
  connection_ = xcb_connect(nullptr, &screen_number);
  // xcb_connect does not return null on failure: it gives a connection in the error state, which
  // still has to be disconnected.
  if (xcb_connection_has_error(connection_) != 0) {
    disconnect();
    retry_at_ = now + kReconnectPause;
    return false;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
  // The display name selects the screen: ":0.1" gives screen_number 1, so the iterator steps once
  // from screen 0.
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  root_ = screens.data->root;
  screen_ = ScreenRect{0, 0, screens.data->width_in_pixels, screens.data->height_in_pixels};

  constexpr std::array names{"_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_NET_FRAME_EXTENTS", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP"};
  std::array<xcb_intern_atom_cookie_t, names.size()> cookies{};
  for (std::size_t i = 0; i < names.size(); ++i) {
    // All requests go out before the first reply is awaited, so five names cost about one round
    // trip instead of five. The 0 asks the server to create a name it does not know yet.
    cookies[i] = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::char_traits<char>::length(names[i])), names[i]);
  }
  // The order must match names above, because replies are stored by index.
  std::array<xcb_atom_t*, names.size()> atoms{&net_active_window_, &net_wm_pid_, &net_frame_extents_, &net_wm_window_type_,
                                              &net_wm_window_type_desktop_};
  for (std::size_t i = 0; i < names.size(); ++i) {
    // A failed lookup stores XCB_ATOM_NONE, which property32 treats as an absent property.
    const auto reply = fetch<xcb_intern_atom_reply_t>(connection_, cookies[i], xcb_intern_atom_reply);
    *atoms[i] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  has_screensaver_ = extension_present(connection_, &xcb_screensaver_id);
  // Cleared first because a reconnect may reach a server with other extensions than the last one.
  has_monitors_ = false;
  if (extension_present(connection_, &xcb_randr_id)) {
    // The monitor list needs RandR 1.5: 1.4 leaves the flag false, while 1.5 or 2.0 sets it.
    const auto version = fetch<xcb_randr_query_version_reply_t>(connection_, xcb_randr_query_version(connection_, 1, 5), xcb_randr_query_version_reply);
    has_monitors_ = version && (version->major_version > 1 || version->minor_version >= 5);
  }
  has_client_ids_ = false;
  if (extension_present(connection_, &xcb_res_id)) {
    // Asking for client ids needs version 1.2 of the X-Resource extension; window_pid falls back
    // on it.
    const auto version = fetch<xcb_res_query_version_reply_t>(connection_, xcb_res_query_version(connection_, 1, 2), xcb_res_query_version_reply);
    has_client_ids_ = version && (version->server_major > 1 || version->server_minor >= 2);
  }
  return true;
}

// Also closes connections that are in error. Atoms and flags keep their old values until connect()
// fills them again.
void X11Probe::disconnect() {
  if (connection_ != nullptr) xcb_disconnect(connection_);
  connection_ = nullptr;
}

// Reads up to max_items 32-bit values. A missing property, another format or a vanished window
// gives an empty list, so callers check the size before indexing.
std::vector<std::uint32_t> X11Probe::property32(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, std::uint32_t max_items) {
  if (property == XCB_ATOM_NONE) return {};
  const auto reply = fetch<xcb_get_property_reply_t>(connection_, xcb_get_property(connection_, 0, window, property, type, 0, max_items),
                                                     xcb_get_property_reply);
  if (!reply || reply->format != 32) return {};
  const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  // The length is in bytes: four frame extents arrive as 16, and 16 / 4 gives 4 items.
  const auto count = static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) / sizeof(std::uint32_t);
  return {values, values + count};
}

std::optional<xcb_window_t> X11Probe::active_window() {
  if (!connect()) return std::nullopt;
  const auto value = property32(root_, net_active_window_, XCB_ATOM_WINDOW, 1);
  // With no window focused, the property may be missing, none or the root itself; all three mean
  // there is no foreground window.
  if (value.empty() || value[0] == XCB_WINDOW_NONE || value[0] == root_) return std::nullopt;
  return value[0];
}

// The client's own _NET_WM_PID comes first, and a value of 0 counts as not set.
std::optional<std::uint32_t> X11Probe::window_pid(xcb_window_t window) {
  const auto value = property32(window, net_wm_pid_, XCB_ATOM_CARDINAL, 1);
  if (!value.empty() && value[0] != 0) return value[0];
  return client_pid(window);
}

// The X server's own record of which local process owns the window, for clients that do not set _NET_WM_PID.
std::optional<std::uint32_t> X11Probe::client_pid(xcb_window_t window) {
  if (!has_client_ids_) return std::nullopt;
  xcb_res_client_id_spec_t query{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  const auto reply = fetch<xcb_res_query_client_ids_reply_t>(connection_, xcb_res_query_client_ids(connection_, 1, &query),
                                                             xcb_res_query_client_ids_reply);
  if (!reply) return std::nullopt;
  // The reply can carry several records, so the first one that holds a nonzero process id wins.
  for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem > 0; xcb_res_client_id_value_next(&ids)) {
    if ((ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 && xcb_res_client_id_value_value_length(ids.data) >= 1) {
      const std::uint32_t pid = *xcb_res_client_id_value_value(ids.data);
      if (pid != 0) return pid;
    }
  }
  return std::nullopt;
}

std::optional<ForegroundApp> X11Probe::read_foreground_app(DisplayNameCache& names) {
  const auto window = active_window();
  if (!window) return std::nullopt;
  const auto pid = window_pid(*window);
  if (!pid) return std::nullopt;
  return naming_.app_of_process(*pid, names);
}

std::uint32_t X11Probe::idle_milliseconds() {
  // Zero reads as input just now, so a server that cannot tell never makes the user look idle.
  if (!connect() || !has_screensaver_) return 0;
  const auto info = fetch<xcb_screensaver_query_info_reply_t>(connection_, xcb_screensaver_query_info(connection_, root_),
                                                              xcb_screensaver_query_info_reply);
  return info ? info->ms_since_user_input : 0;
}

bool X11Probe::input_desktop_locked() { return lock_.locked(); }

// Gives the window's outer rectangle in root coordinates. The position comes from translating the
// window's own corner, because the geometry's x and y are relative to the parent, which is often
// the window manager's frame.
std::optional<ScreenRect> X11Probe::frame_rect(xcb_window_t window) {
  const auto geometry = fetch<xcb_get_geometry_reply_t>(connection_, xcb_get_geometry(connection_, window), xcb_get_geometry_reply);
  const auto origin = fetch<xcb_translate_coordinates_reply_t>(connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0),
                                                               xcb_translate_coordinates_reply);
  if (!geometry || !origin) return std::nullopt;
  // The translated origin lies inside the border and the width leaves the border out. With origin
  // x 100, width 800 and border 1, left is 99 and right is 901.
  const std::int64_t border = geometry->border_width;
  ScreenRect rect{origin->dst_x - border, origin->dst_y - border, origin->dst_x + geometry->width + border,
            origin->dst_y + geometry->height + border};
  // The window manager's frame belongs to the window as the user sees it.
  if (const auto extents = property32(window, net_frame_extents_, XCB_ATOM_CARDINAL, 4); extents.size() == 4) {
    // The extents come as left, right, top, bottom. Extents of 5, 5, 30, 5 would move a left edge
    // of 99 to 94 and a right edge of 901 to 906.
    rect.left -= extents[0];
    rect.right += extents[1];
    rect.top -= extents[2];
    rect.bottom += extents[3];
  }
  return rect;
}

std::vector<ScreenRect> X11Probe::monitor_rects() {
  std::vector<ScreenRect> rects;
  if (has_monitors_) {
    // The 1 asks for active monitors only.
    const auto reply = fetch<xcb_randr_get_monitors_reply_t>(connection_, xcb_randr_get_monitors(connection_, root_, 1), xcb_randr_get_monitors_reply);
    if (reply) {
      for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0; xcb_randr_monitor_info_next(&it)) {
        rects.push_back(ScreenRect{it.data->x, it.data->y, it.data->x + it.data->width, it.data->y + it.data->height});
      }
    }
  }
  // Falls back to the whole screen as measured when connecting, so the list is never empty.
  if (rects.empty()) rects.push_back(screen_);
  return rects;
}

bool X11Probe::foreground_covers_monitor() {
  const auto window = active_window();
  if (!window) return false;
  const auto types = property32(*window, net_wm_window_type_, XCB_ATOM_ATOM, 32);
  // A desktop window fills the monitor by nature and must not count as a full-screen program.
  if (std::ranges::find(types, net_wm_window_type_desktop_) != types.end()) return false;
  const auto frame = frame_rect(*window);
  if (!frame) return false;
  const auto monitors = monitor_rects();
  const auto monitor = monitor_of(*frame, monitors);
  return monitor && covers_monitor(*frame, *monitor);
}

}  // namespace hourloom
