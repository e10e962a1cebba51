#pragma once

#include <gio/gio.h>
#include <libdbusmenu-glib/server.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/desktop.hpp"

namespace hourloom {

inline constexpr const char* kTrayObjectPath = "/StatusNotifierItem";
inline constexpr const char* kTrayMenuPath = "/MenuBar";

// The tray icon as a StatusNotifierItem on the session bus, its menu exported
// with com.canonical.dbusmenu. It registers with the StatusNotifierWatcher
// whenever one is (or later becomes) present; without a bus or a watcher it
// keeps its state and the program runs without a visible icon. Main thread only.
class StatusNotifierItem {
 public:
  explicit StatusNotifierItem(const TraySpec& spec);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  const std::string& id() const { return spec_.id; }
  // The well-known name the item owns, empty without a session bus.
  const std::string& bus_name() const { return bus_name_; }

  void set_tooltip(std::string_view text);
  bool set_item_text(std::string_view item_id, std::string_view text);
  bool set_item_enabled(std::string_view item_id, bool enabled);
  // A submenu item's entries, each a radio item: checked is the choice in effect.
  bool set_item_choices(std::string_view item_id, const std::vector<TrayChoice>& choices);

 private:
  void build_menu();
  DbusmenuMenuitem* new_item(const std::string& id, const std::string& text);
  void export_item();
  GVariant* property(const char* name) const;
  void method(const char* name, GDBusMethodInvocation* invocation);
  void emit_signal(const char* name);

  static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**, gpointer self);
  static void on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                             GDBusMethodInvocation* invocation, gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const char*, gpointer self);
  static void on_item_activated(DbusmenuMenuitem* item, guint, gpointer self);

  TraySpec spec_;
  std::string tooltip_;
  std::string bus_name_;
  GDBusConnection* bus_ = nullptr;
  guint object_id_ = 0;
  guint name_id_ = 0;
  guint watch_id_ = 0;
  bool watcher_seen_ = false;
  bool absence_reported_ = false;
  GVariant* icon_pixmap_ = nullptr;
  DbusmenuServer* menu_server_ = nullptr;
  DbusmenuMenuitem* menu_root_ = nullptr;
  std::map<std::string, DbusmenuMenuitem*, std::less<>> items_;
};

}  // namespace hourloom
