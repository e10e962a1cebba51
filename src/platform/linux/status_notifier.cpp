/*
 * Shows the tray icon by exporting a StatusNotifierItem object and a dbusmenu menu on the session
 * bus. The menu is built first, with or without a bus; then the object is registered, a bus name
 * is claimed and the tray's watcher is followed, and the item registers with it whenever it
 * appears. Tray hosts read the icon and tooltip as properties and send clicks as method calls,
 * which end in the callbacks of `spec_`. Later changes go to the menu items directly, or to a
 * stored value followed by a signal that makes hosts read it again.
 */
#include "platform/linux/status_notifier.hpp"

#include <unistd.h>

#include <iostream>
#include <string>

#include "platform/linux/app_icon.hpp"
#include "platform/linux/glib_util.hpp"

namespace hourloom {
namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
// The name under which each clickable menu item carries its own id, written by new_item and read
// back when the item is activated.
constexpr const char* kIdKey = "hourloom-item-id";

// GDBus checks calls and property reads against this description. A property added here with a
// type other than "s" also needs its own branch in property(), whose fallback is an empty string.
constexpr const char* kIntrospection = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
</node>)xml";

// Builds the icon once in several sizes so that a host can pick the nearest; a size without pixels
// is left out. The result is a full reference, not a floating one, because it is kept as a member
// and handed out repeatedly.
GVariant* icon_pixmaps() {
  GVariantBuilder icons;
  g_variant_builder_init(&icons, G_VARIANT_TYPE("a(iiay)"));
  for (const int size : {16, 22, 24, 32, 48, 64}) {
    const auto argb = app_icon_argb(size);
    if (argb.empty()) continue;
    // The pixels are copied into the variant, so `argb` may go at the end of the round. The
    // floating result is taken over by "@ay" on the next line.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&icons, "(ii@ay)", size, size, bytes);
  }
  return g_variant_ref_sink(g_variant_builder_end(&icons));
}

// Returns a floating value, which whoever packs or returns it takes over.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

StatusNotifierItem::StatusNotifierItem(const TraySpec& spec) : spec_(spec), tooltip_(spec.tooltip), icon_pixmap_(icon_pixmaps()) {
  build_menu();
  GError* raw_error = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error);
  if (bus_ == nullptr) {
    GErrorPtr error(raw_error);
    std::cerr << "Hourloom: no session bus (" << error->message << "); running without a tray icon\n";
    // Without a bus the menu still exists, so the setters keep finding their items, while
    // emit_signal sends nothing because no object is registered.
    return;
  }
  export_item();
}

// Undoes the export in reverse: no more watcher callbacks, then the name, then the object whose
// callbacks use `this`. The connection goes last because the steps before it use it. The checks
// for 0 and null cover an export that stopped halfway.
StatusNotifierItem::~StatusNotifierItem() {
  if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
  if (name_id_ != 0) g_bus_unown_name(name_id_);
  if (object_id_ != 0) g_dbus_connection_unregister_object(bus_, object_id_);
  if (menu_server_ != nullptr) g_object_unref(menu_server_);
  g_object_unref(menu_root_);
  g_variant_unref(icon_pixmap_);
  if (bus_ != nullptr) g_object_unref(bus_);
}

void StatusNotifierItem::build_menu() {
  menu_root_ = dbusmenu_menuitem_new();
  for (const TrayItemSpec& entry : spec_.items) {
    DbusmenuMenuitem* item = nullptr;
    // An empty id stands for a separator, which gets no click handler and no place in `items_`, so
    // the setters cannot reach it.
    if (entry.id.empty()) {
      item = dbusmenu_menuitem_new();
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    } else {
      item = new_item(entry.id, entry.text);
      // Marks the entry as a submenu from the start; its children come later through
      // set_item_choices.
      if (entry.submenu) dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY, DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
      // A borrowed pointer: it stays valid because the root holds the item and top-level items are
      // never removed here.
      items_.emplace(entry.id, item);
    }
    dbusmenu_menuitem_child_append(menu_root_, item);
    g_object_unref(item);  // the root keeps it
  }
}

// Makes a clickable item and returns a reference that the caller must drop after appending it to a
// parent. The id is copied onto the item and freed with it, so the string passed in need not
// outlive the call.
DbusmenuMenuitem* StatusNotifierItem::new_item(const std::string& id, const std::string& text) {
  DbusmenuMenuitem* item = dbusmenu_menuitem_new();
  dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, text.c_str());
  dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
  g_object_set_data_full(reinterpret_cast<GObject*>(item), kIdKey, g_strdup(id.c_str()), g_free);
  g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, as_gcallback(&StatusNotifierItem::on_item_activated), this);
  return item;
}

// The order matters: the object and menu are in place before the name is claimed and the watcher
// followed, so a host that learns of the item can read it at once. If registration fails, neither
// the menu server nor the name is set up.
void StatusNotifierItem::export_item() {
  // There is no property setter because the description declares every property read-only.
  static const GDBusInterfaceVTable vtable = {&StatusNotifierItem::on_method_call, &StatusNotifierItem::on_get_property, nullptr, {}};
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  GError* raw_error = nullptr;
  object_id_ = g_dbus_connection_register_object(bus_, kTrayObjectPath, node->interfaces[0], &vtable, this, nullptr, &raw_error);
  g_dbus_node_info_unref(node);
  if (object_id_ == 0) {
    GErrorPtr error(raw_error);
    std::cerr << "Hourloom: cannot export the tray icon (" << error->message << ")\n";
    return;
  }
  menu_server_ = dbusmenu_server_new(kTrayMenuPath);
  dbusmenu_server_set_root(menu_server_, menu_root_);

  // The usual form is process id and item number: process 4321 gets
  // "org.kde.StatusNotifierItem-4321-1".
  bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  name_id_ = g_bus_own_name_on_connection(bus_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr, nullptr, nullptr, nullptr);
  watch_id_ = g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, &StatusNotifierItem::on_watcher_appeared,
                                             &StatusNotifierItem::on_watcher_vanished, this, nullptr);
}

void StatusNotifierItem::set_tooltip(std::string_view text) {
  // Stored before the signal, which carries no text: hosts answer it by reading the ToolTip
  // property.
  tooltip_ = text;
  emit_signal("NewToolTip");
}

bool StatusNotifierItem::set_item_text(std::string_view item_id, std::string_view text) {
  const auto found = items_.find(item_id);
  if (found == items_.end()) return false;
  // Copied to get the terminator that a string_view does not promise.
  const std::string label(text);
  dbusmenu_menuitem_property_set(found->second, DBUSMENU_MENUITEM_PROP_LABEL, label.c_str());
  return true;
}

bool StatusNotifierItem::set_item_enabled(std::string_view item_id, bool enabled) {
  const auto found = items_.find(item_id);
  if (found == items_.end()) return false;
  dbusmenu_menuitem_property_set_bool(found->second, DBUSMENU_MENUITEM_PROP_ENABLED, enabled);
  return true;
}

// Replaces all children of an entry, so an empty list just clears it. The new items are not
// entered in `items_`: they cannot be changed by id afterwards, only replaced by another call, yet
// their clicks arrive with their ids like those of other items.
bool StatusNotifierItem::set_item_choices(std::string_view item_id, const std::vector<TrayChoice>& choices) {
  const auto found = items_.find(item_id);
  if (found == items_.end()) return false;
  DbusmenuMenuitem* parent = found->second;
  // The list is the parent's own and shrinks as children go: walk a copy.
  GList* old = g_list_copy(dbusmenu_menuitem_get_children(parent));
  for (GList* child = old; child != nullptr; child = child->next)
    dbusmenu_menuitem_child_delete(parent, static_cast<DbusmenuMenuitem*>(child->data));
  g_list_free(old);
  for (const TrayChoice& choice : choices) {
    DbusmenuMenuitem* item = new_item(choice.id, choice.text);
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_RADIO);
    // Each mark is copied from its choice, so the caller decides which one is checked.
    dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                       choice.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
    dbusmenu_menuitem_child_append(parent, item);
    g_object_unref(item);  // the parent keeps it
  }
  return true;
}

// Sends a signal without arguments, which suits the ones that only say something changed;
// NewStatus is declared with a string and would not fit.
void StatusNotifierItem::emit_signal(const char* name) {
  if (object_id_ == 0) return;
  g_dbus_connection_emit_signal(bus_, nullptr, kTrayObjectPath, kItemInterface, name, nullptr, nullptr);
}

// GDBus takes over the value returned. Freshly made variants are floating and can be passed as
// they are, but the stored icon needs an extra reference, or the first read would use up the
// member's own.
GVariant* StatusNotifierItem::property(const char* name) const {
  const std::string_view key(name);
  if (key == "Category") return g_variant_new_string("ApplicationStatus");
  if (key == "Id") return g_variant_new_string("hourloom");
  if (key == "Title") return g_variant_new_string("Hourloom");
  if (key == "Status") return g_variant_new_string("Active");
  if (key == "WindowId") return g_variant_new_int32(0);
  if (key == "IconPixmap") return g_variant_ref(icon_pixmap_);
  if (key == "OverlayIconPixmap" || key == "AttentionIconPixmap") return no_pixmaps();
  // The four fields are icon name, icon pixels, title and text; the tooltip goes in the title.
  if (key == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), tooltip_.c_str(), "");
  // Tells hosts that a left click should call Activate instead of opening the menu.
  if (key == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (key == "Menu") return g_variant_new_object_path(kTrayMenuPath);
  return g_variant_new_string("");  // the icon-name properties: this item draws its own pixels
}

// ContextMenu, SecondaryActivate and Scroll get the same empty answer and do nothing more, so the
// caller is not left waiting for a timeout.
void StatusNotifierItem::method(const char* name, GDBusMethodInvocation* invocation) {
  // Answer first: the click handler may show windows or end the program.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (std::string_view(name) == "Activate" && spec_.on_left_click) spec_.on_left_click();
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                                              gpointer self) {
  return static_cast<StatusNotifierItem*>(self)->property(name);
}

void StatusNotifierItem::on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                                        GDBusMethodInvocation* invocation, gpointer self) {
  static_cast<StatusNotifierItem*>(self)->method(method, invocation);
}

// Runs each time a watcher takes the name, so after a restart of the desktop's panel the item is
// registered again. The call goes to that owner's unique name, and its reply is not awaited.
void StatusNotifierItem::on_watcher_appeared(GDBusConnection* bus, const char*, const char* owner, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  item->watcher_seen_ = true;
  g_dbus_connection_call(bus, owner, "/StatusNotifierWatcher", kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", item->bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
}

void StatusNotifierItem::on_watcher_vanished(GDBusConnection*, const char*, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  // The vanished handler also runs at the start when no watcher exists, and only that case is
  // reported, once. After a watcher has been seen, its going away is silent.
  if (item->watcher_seen_ || item->absence_reported_) return;
  item->absence_reported_ = true;
  std::cerr << "Hourloom: no tray host (StatusNotifierWatcher) on the session bus; the tray icon appears once one starts\n";
}

// Serves both the top-level entries and the choices in submenus, telling them apart only by the id
// stored on the item.
void StatusNotifierItem::on_item_activated(DbusmenuMenuitem* item, guint, gpointer self) {
  auto* tray = static_cast<StatusNotifierItem*>(self);
  const auto* id = static_cast<const char*>(g_object_get_data(reinterpret_cast<GObject*>(item), kIdKey));
  if (id != nullptr && tray->spec_.on_menu) tray->spec_.on_menu(id);
}

}  // namespace hourloom
