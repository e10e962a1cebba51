// Stand-ins for the desktop services a session normally has, on the test's
// private bus: a tray host's org.kde.StatusNotifierWatcher and a screen saver
// (org.freedesktop.ScreenSaver). Prints "ready" once both names are owned.
//
// usage: session_services [--no-watcher] [--screensaver-active]

#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The order of the two interfaces matters: main exports interfaces[0] as the watcher and
// interfaces[1] as the screen saver. A new interface belongs at the end, or those indexes must
// change with it.
constexpr const char* kInterfaces = R"xml(<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
 </interface>
 <interface name="org.freedesktop.ScreenSaver">
  <method name="GetActive"><arg type="b" direction="out"/></method>
  <method name="SetActive"><arg name="active" type="b" direction="in"/><arg type="b" direction="out"/></method>
  <signal name="ActiveChanged"><arg type="b"/></signal>
 </interface>
</node>)xml";

// State shared by all the D-Bus callbacks, which get a pointer to it as user data. It lives on
// main's stack, which works because the main loop is never told to quit.
struct Services {
  std::vector<std::string> items;
  bool screensaver_active = false;
  // Names requested but not yet owned; "ready" is printed when the count falls to zero.
  int names_pending = 0;
};

// Answers both watcher methods. Registering an item records it and announces it with a signal;
// registering a host changes nothing and only gets the empty reply.
void watcher_call(GDBusConnection* bus, const char* sender, const char*, const char*, const char* method, GVariant* parameters,
                  GDBusMethodInvocation* invocation, gpointer data) {
  auto* services = static_cast<Services*>(data);
  if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
    const char* service = nullptr;
    // The "&s" format borrows the string from parameters instead of copying it, so it must not be
    // freed here. The std::string below takes the copy that is kept.
    g_variant_get(parameters, "(&s)", &service);
    // Items may register by object path; the watcher then records the caller's name.
    const std::string item = service[0] == '/' ? std::string(sender) + service : std::string(service);
    services->items.push_back(item);
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", item.c_str()), nullptr);
  }
  // Neither method has an out argument, so a null value, meaning an empty tuple, is the right
  // reply. Every call needs one, or the caller waits until it times out.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Builds each property from the current state at the time it is read. The two names compared leave
// ProtocolVersion as the one declared property that reaches the final return.
GVariant* watcher_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**, gpointer data) {
  auto* services = static_cast<Services*>(data);
  if (std::strcmp(name, "RegisteredStatusNotifierItems") == 0) {
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (const auto& item : services->items) g_variant_builder_add(&items, "s", item.c_str());
    return g_variant_builder_end(&items);
  }
  if (std::strcmp(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  return g_variant_new_int32(0);
}

void screensaver_call(GDBusConnection* bus, const char*, const char*, const char*, const char* method, GVariant* parameters,
                      GDBusMethodInvocation* invocation, gpointer data) {
  auto* services = static_cast<Services*>(data);
  if (std::strcmp(method, "SetActive") == 0) {
    gboolean active = FALSE;
    g_variant_get(parameters, "(b)", &active);
    // The signal goes out only on a real change: SetActive(true) while already active emits
    // nothing. Comparing with FALSE turns the gboolean into a bool first.
    if (services->screensaver_active != (active != FALSE)) {
      services->screensaver_active = active != FALSE;
      g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged",
                                    g_variant_new("(b)", active), nullptr);
    }
  }
  // Serves both methods: GetActive returns the state as it is, SetActive the state after the
  // change above.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", services->screensaver_active));
}

void name_acquired(GDBusConnection*, const char*, gpointer data) {
  if (--static_cast<Services*>(data)->names_pending == 0) {
    std::puts("ready");
    // Standard output is fully buffered when it is a pipe, so without the flush a waiting test
    // would not see the line.
    std::fflush(stdout);
  }
}

// Called when a name already has an owner, since the names are requested without queueing, and
// also when the bus connection closes.
void name_lost(GDBusConnection*, const char* name, gpointer) {
  std::fprintf(stderr, "session_services: cannot own %s\n", name);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  Services services;
  bool watcher = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-watcher") == 0) watcher = false;
    if (std::strcmp(argv[i], "--screensaver-active") == 0) services.screensaver_active = true;
  }
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) {
    std::fprintf(stderr, "session_services: no session bus\n");
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
  static const GDBusInterfaceVTable watcher_vtable{watcher_call, watcher_property, nullptr, {}};
  static const GDBusInterfaceVTable screensaver_vtable{screensaver_call, nullptr, nullptr, {}};
  // Objects are exported before their names are requested, so a client that sees a name appear can
  // call it at once.
  g_dbus_connection_register_object(bus, "/org/freedesktop/ScreenSaver", node->interfaces[1], &screensaver_vtable, &services, nullptr, nullptr);
  // Set before any name is requested, because name_acquired counts down from it: 2 with the
  // watcher, 1 with --no-watcher.
  services.names_pending = watcher ? 2 : 1;
  if (watcher) {
    g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &watcher_vtable, &services, nullptr, nullptr);
    g_bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, name_acquired, name_lost,
                                 &services, nullptr);
  }
  g_bus_own_name_on_connection(bus, "org.freedesktop.ScreenSaver", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, name_acquired, name_lost, &services,
                               nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
