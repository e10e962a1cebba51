/*
 * Makes D-Bus calls on the session bus and turns the GVariant replies into plain values that tests
 * can compare. Every request goes through call, which starts it asynchronously and waits in
 * eventually until the callback has filled the outcome; get_property, registered_tray_items and
 * menu_layout build on it and unpack the reply. A failed call comes back as an empty Variant,
 * which those three pass on as an empty result.
 */
#include "session_bus.hpp"

#include "eventually.hpp"

namespace hourloom::testing {

// The TRUE asks for type annotations, so an unsigned 5 prints as "uint32 5" and cannot be mistaken
// for a signed one.
std::string Variant::print() const {
  if (value_ == nullptr) return "(none)";
  gchar* text = g_variant_print(value_, TRUE);
  std::string result = text;
  g_free(text);
  return result;
}

Variant call(const std::string& name, const std::string& path, const std::string& interface, const std::string& method,
             GVariant* parameters, std::string* error, std::chrono::milliseconds deadline) {
  struct Outcome {
    bool done = false;
    GVariant* value = nullptr;
    std::string error;
  };
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) {
    if (error != nullptr) *error = "no session bus";
    return {};
  }
  // On the heap because the callback writes to it later, possibly after the wait below has given
  // up and this function has returned.
  auto* outcome = new Outcome;
  auto finished = [](GObject* source, GAsyncResult* result, gpointer data) {
    auto* state = static_cast<Outcome*>(data);
    GError* failure = nullptr;
    state->value = g_dbus_connection_call_finish(reinterpret_cast<GDBusConnection*>(source), result, &failure);
    if (failure != nullptr) {
      state->error = failure->message;
      g_error_free(failure);
    }
    state->done = true;
  };
  // The timeout is in milliseconds and the wait lasts one second longer: with the default of 10 s,
  // the timeout error arrives before the wait ends at 11 s.
  g_dbus_connection_call(bus, name.c_str(), path.c_str(), interface.c_str(), method.c_str(), parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
                         static_cast<int>(deadline.count()), nullptr, finished, outcome);
  // The pending call holds its own reference to the connection, so this one can go before the
  // reply.
  g_object_unref(bus);
  // The call's own timeout ends it, so the outcome is always complete here.
  eventually([&] { return outcome->done; }, deadline + std::chrono::seconds(1));
  // Takes over the reference that the finish call returned; after a failure it is null and the
  // Variant is empty.
  Variant value(outcome->value);
  if (error != nullptr) *error = outcome->error;
  // Freed only once the callback has run, since a pending one still points at it.
  if (outcome->done) delete outcome;
  return value;
}

Variant get_property(const std::string& name, const std::string& path, const std::string& interface, const std::string& property) {
  const Variant reply = call(name, path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface.c_str(), property.c_str()));
  if (!reply) return {};
  GVariant* value = nullptr;
  // Get answers with a variant inside a tuple. This unboxes it and yields a new reference, which
  // the returned Variant owns.
  g_variant_get(reply.get(), "(v)", &value);
  return Variant(value);
}

std::vector<std::string> registered_tray_items() {
  const Variant items = get_property("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                     "RegisteredStatusNotifierItems");
  std::vector<std::string> result;
  if (!items) return result;
  GVariantIter iter;
  // The iterator and the "&s" strings borrow from items, so each string is copied into result
  // while items is alive.
  g_variant_iter_init(&iter, items.get());
  const gchar* item = nullptr;
  while (g_variant_iter_next(&iter, "&s", &item)) result.emplace_back(item);
  return result;
}

namespace {

// A layout item (ia{sv}av): its id, its properties, its children as variants.
MenuEntry menu_entry(GVariant* item) {
  MenuEntry entry;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  // The @ formats hand out new references to both containers, released at the end; the text looked
  // up below points into properties and is copied before that.
  g_variant_get(item, "(i@a{sv}@av)", &entry.id, &properties, &children);
  const gchar* text = nullptr;
  // The type is tested first, so a separator is "-" even if it also has a label.
  if (g_variant_lookup(properties, "type", "&s", &text) && std::string(text) == "separator") {
    entry.label = "-";
  } else if (g_variant_lookup(properties, "label", "&s", &text)) {
    entry.label = text;
  }
  gboolean enabled = TRUE;
  if (g_variant_lookup(properties, "enabled", "b", &enabled)) entry.enabled = enabled != FALSE;
  gint32 state = 0;
  // Only 1 counts as checked; 0, any other number or a missing property leaves the entry
  // unchecked.
  if (g_variant_lookup(properties, "toggle-state", "i", &state)) entry.checked = state == 1;
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    // Each child is boxed in a variant, so it takes two steps, and two references to drop, to
    // reach the item itself.
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    entry.children.push_back(menu_entry(child));
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(properties);
  return entry;
}

}  // namespace

std::vector<MenuEntry> menu_layout(const std::string& name, const std::string& path) {
  const GVariantType* empty_list = G_VARIANT_TYPE("as");
  // Asks for the children of item 0, the root, to unlimited depth (-1). The empty list of names
  // means all properties, and needs its element type spelled out because there is no element to
  // infer it from.
  const Variant reply = call(name, path, "com.canonical.dbusmenu", "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_array(g_variant_type_element(empty_list), nullptr, 0)));
  if (!reply) return {};
  // (u(ia{sv}av)): the revision, then the root.
  GVariant* root = g_variant_get_child_value(reply.get(), 1);
  MenuEntry top = menu_entry(root);
  g_variant_unref(root);
  // The root is only a container, so its own id and label are dropped.
  return top.children;
}

}  // namespace hourloom::testing
