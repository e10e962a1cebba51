/*
 * Inspects and changes windows through a connection of its own to the X server. Each query sends
 * its request and waits for the reply at once, and a missing reply becomes an empty, false or zero
 * result instead of an exception. The methods that change something end in sync, so the server has
 * processed the change when they return.
 */
#include "x_display.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace hourloom::testing {
namespace {

// xcb allocates replies with malloc, so they must go to free and not to delete.
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

}  // namespace

XDisplay::XDisplay() : connection_(xcb_connect(nullptr, nullptr)) {
  // xcb_connect returns a connection object even when it fails, so the error has to be asked for.
  // The root is then that of the first screen.
  if (xcb_connection_has_error(connection_) != 0) throw std::runtime_error("no X display");
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
}

XDisplay::~XDisplay() { xcb_disconnect(connection_); }

// The 0 lets the server create an atom that does not exist yet, so XCB_ATOM_NONE means that the
// request failed.
xcb_atom_t XDisplay::atom(const std::string& name) {
  Reply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::vector<xcb_window_t> XDisplay::top_level_windows() {
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
  if (!tree) return {};
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  return {children, children + xcb_query_tree_children_length(tree.get())};
}

std::string XDisplay::title(xcb_window_t window) {
  // The older WM_NAME is read only when _NET_WM_NAME is missing, empty or not made of bytes.
  for (const xcb_atom_t property : {atom("_NET_WM_NAME"), xcb_atom_t{XCB_ATOM_WM_NAME}}) {
    // The length is counted in units of four bytes, so 256 reads at most 1024 bytes of title.
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr));
    if (reply && reply->format == 8 && xcb_get_property_value_length(reply.get()) > 0) {
      return {static_cast<const char*>(xcb_get_property_value(reply.get())), static_cast<std::size_t>(xcb_get_property_value_length(reply.get()))};
    }
  }
  return {};
}

std::optional<std::uint32_t> XDisplay::pid(xcb_window_t window) {
  const auto values = property32(window, "_NET_WM_PID");
  if (values.empty()) return std::nullopt;
  return values[0];
}

std::optional<xcb_window_t> XDisplay::find_window(const std::string& title_text, std::uint32_t owner) {
  for (const xcb_window_t window : top_level_windows()) {
    // GTK's hidden client leader window carries the program's name too.
    const auto leader = property32(window, "WM_CLIENT_LEADER");
    // A leader names itself in this property, while an ordinary window names another window and is
    // kept.
    if (!leader.empty() && leader[0] == window) continue;
    // A window without _NET_WM_PID gives nullopt, which equals no owner, so it is never found.
    if (title(window) == title_text && pid(window) == owner) return window;
  }
  return std::nullopt;
}

bool XDisplay::viewable(xcb_window_t window) {
  Reply<xcb_get_window_attributes_reply_t> reply(
      xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr));
  // Viewable means that the window and all its ancestors are mapped; a mapped window in an
  // unmapped parent does not count.
  return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::optional<WindowGeometry> XDisplay::geometry(xcb_window_t window) {
  Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
  // The geometry reply gives a position relative to the parent, so the window's own corner (0, 0)
  // is translated to the root instead. Without borders, a window at (10, 10) in a parent at (100,
  // 50) gives (110, 60).
  Reply<xcb_translate_coordinates_reply_t> origin(
      xcb_translate_coordinates_reply(connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr));
  if (!geometry || !origin) return std::nullopt;
  return WindowGeometry{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
}

std::uint8_t XDisplay::depth(xcb_window_t window) {
  Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
  return geometry ? geometry->depth : 0;
}

std::vector<std::uint32_t> XDisplay::property32(xcb_window_t window, const std::string& name) {
  Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr));
  // A property that does not exist has format 0, so it gives an empty list just as a failed
  // request does.
  if (!reply || reply->format != 32) return {};
  const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  // The length is in bytes: 12 bytes are 3 values. The request above reads at most 64 of them.
  return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

void XDisplay::set_property32(xcb_window_t window, const std::string& name, xcb_atom_t type, const std::vector<std::uint32_t>& values) {
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom(name), type, 32, static_cast<std::uint32_t>(values.size()), values.data());
  sync();
}

void XDisplay::delete_property(xcb_window_t window, const std::string& name) {
  xcb_delete_property(connection_, window, atom(name));
  sync();
}

void XDisplay::request_close(xcb_window_t window) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = atom("WM_PROTOCOLS");
  event.data.data32[0] = atom("WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  // With an empty event mask the server sends the event to the client that created the window.
  // That client decides whether to close, so the window may still exist on return.
  xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  sync();
}

// The server handles a connection's requests in order, so a reply to this otherwise unneeded query
// shows that all earlier ones were processed. A flush alone would only send them.
void XDisplay::sync() {
  xcb_flush(connection_);
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

}  // namespace hourloom::testing
