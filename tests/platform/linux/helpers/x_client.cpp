// A minimal X client for the probe's tests: maps one window, optionally
// claims it is active (there is no window manager under Xvfb, so the client
// sets the root's _NET_ACTIVE_WINDOW itself), prints the window id and stays
// until its standard input closes.
//
// usage: x_client [--pid N | --no-pid] [--activate] [--geometry X,Y,W,H]
//                 [--frame-extents L,R,T,B] [--desktop-type]
//        x_client --close WINDOW   (asks another client's window to close, as a
//                                   window manager's close button does, and exits)

#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Looks up an atom with a round trip to the server. The 0 passed as only_if_exists makes the
// server create a missing name; a failed request gives 0, the null atom.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t value = reply != nullptr ? reply->atom : 0;
  std::free(reply);
  return value;
}

// Replaces a property made of 32-bit items; count is the number of items, not bytes. The type is a
// parameter because atoms and window ids are written the same way.
void set_cardinals(xcb_connection_t* connection, xcb_window_t window, const char* name, xcb_atom_t type, const std::uint32_t* values, int count) {
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(connection, name), type, 32, static_cast<std::uint32_t>(count), values);
}

}  // namespace

int main(int argc, char** argv) {
  // The client's own process id by default; 0 leaves the property off the window.
  long pid = getpid();
  bool activate = false;
  bool desktop_type = false;
  int x = 10, y = 10, width = 200, height = 100;
  // A negative first value means no extents were given, and the property is then not set.
  long extents[4] = {-1, -1, -1, -1};
  xcb_window_t close = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Options with a value take the next argument through ++i. When the value is missing the test
    // on argc fails and the option is ignored.
    if (arg == "--pid" && i + 1 < argc) pid = std::atol(argv[++i]);
    else if (arg == "--no-pid") pid = 0;
    else if (arg == "--activate") activate = true;
    else if (arg == "--desktop-type") desktop_type = true;
    else if (arg == "--geometry" && i + 1 < argc) std::sscanf(argv[++i], "%d,%d,%d,%d", &x, &y, &width, &height);
    else if (arg == "--frame-extents" && i + 1 < argc) std::sscanf(argv[++i], "%ld,%ld,%ld,%ld", &extents[0], &extents[1], &extents[2], &extents[3]);
    else if (arg == "--close" && i + 1 < argc) close = static_cast<xcb_window_t>(std::strtoul(argv[++i], nullptr, 0));
  }
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  // xcb_connect returns a connection object even on failure, so the error has to be asked for.
  if (xcb_connection_has_error(connection) != 0) return 1;
  if (close != 0) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = close;
    event.type = atom(connection, "WM_PROTOCOLS");
    // In a WM_PROTOCOLS message the first item names the protocol and the second is a timestamp.
    event.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events it selected.
    xcb_send_event(connection, 0, close, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    // The reply to a later request shows that the server has handled the event, so disconnecting
    // cannot lose it.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
    return 0;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const xcb_window_t window = xcb_generate_id(connection);
  // Override-redirect tells a window manager, if one runs, to leave the window's placement and
  // frame alone.
  const std::uint32_t override_redirect[] = {1};
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                    static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_OVERRIDE_REDIRECT, override_redirect);
  if (pid != 0) {
    const std::uint32_t value = static_cast<std::uint32_t>(pid);
    set_cardinals(connection, window, "_NET_WM_PID", XCB_ATOM_CARDINAL, &value, 1);
  }
  if (extents[0] >= 0) {
    const std::uint32_t values[4] = {static_cast<std::uint32_t>(extents[0]), static_cast<std::uint32_t>(extents[1]),
                                     static_cast<std::uint32_t>(extents[2]), static_cast<std::uint32_t>(extents[3])};
    set_cardinals(connection, window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL, values, 4);
  }
  if (desktop_type) {
    const std::uint32_t type = atom(connection, "_NET_WM_WINDOW_TYPE_DESKTOP");
    set_cardinals(connection, window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, &type, 1);
  }
  // Mapped only after its properties are set, so whoever sees the window appear can already read
  // them.
  xcb_map_window(connection, window);
  if (activate) {
    const std::uint32_t value = window;
    set_cardinals(connection, screen->root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, &value, 1);
  }
  xcb_flush(connection);
  // Another round trip: once the id is printed, the window, its properties and the active window
  // are in place on the server.
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  std::printf("%u\n", window);
  std::fflush(stdout);
  char buffer[64];
  // Input is discarded; end of file or an error ends the loop, and disconnecting then destroys the
  // window.
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  xcb_disconnect(connection);
  return 0;
}
