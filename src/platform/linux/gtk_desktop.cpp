/*
 * Connects the shared desktop logic to GTK: windows that show the pages, notifications, monitors,
 * autostart and file dialogs. make_window gives each window callbacks into this object, which
 * route page messages and hand out one PageServer, created on demand; when the last web view is
 * gone, a queued task drops it again. Monitor geometry is read from GDK on the main thread and
 * kept behind a mutex for other threads. Signal handlers hold a raw pointer to this object, so the
 * destructor disconnects them before it closes the windows.
 */
#include "platform/linux/gtk_desktop.hpp"

#include <malloc.h>

#include <iostream>
#include <utility>

#include "core/app/application.hpp"
#include "platform/linux/app_icon.hpp"
#include "platform/linux/autostart.hpp"
#include "platform/linux/glib_util.hpp"
#include "platform/linux/main_thread.hpp"
#include "platform/linux/save_dialog.hpp"

namespace hourloom {

namespace {

// The application's action a notification's clicks come back through, with the action's id as its string.
constexpr const char* kNotificationAction = "notification";
constexpr const char* kNotificationActionName = "app.notification";
constexpr const char* kNotificationId = "hourloom";

// Whether anything on the session bus shows notifications now or would be
// started to: without one, GLib's notification would go nowhere unannounced.
bool notification_server_present(GApplication* app) {
  GDBusConnection* bus = g_application_get_dbus_connection(app);
  if (bus == nullptr) return false;
  constexpr const char* kServer = "org.freedesktop.Notifications";
  VariantPtr owned(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                "NameHasOwner", g_variant_new("(s)", kServer), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr));
  // Stays false when the call fails or takes longer than a second; the list of startable services
  // is then asked, so this function can block its caller for about two seconds.
  gboolean has_owner = FALSE;
  if (owned) g_variant_get(owned.get(), "(b)", &has_owner);
  if (has_owner) return true;
  VariantPtr activatable(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "ListActivatableNames", nullptr,
                                                      G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr));
  if (!activatable) return false;
  // g_variant_get allocates the iterator, which has to be freed here; the names it yields are
  // borrowed from activatable.
  GVariantIter* names = nullptr;
  g_variant_get(activatable.get(), "(as)", &names);
  bool found = false;
  const gchar* name = nullptr;
  while (!found && g_variant_iter_next(names, "&s", &name)) found = g_strcmp0(name, kServer) == 0;
  g_variant_iter_free(names);
  return found;
}

}  // namespace

GtkDesktop::GtkDesktop(AssetTable assets, std::chrono::milliseconds release_hidden_views_after)
    : assets_(assets), release_after_(release_hidden_views_after) {}

GtkDesktop::~GtkDesktop() {
  GdkScreen* screen = gdk_screen_get_default();
  if (screen != nullptr) g_signal_handlers_disconnect_by_data(screen, this);
  if (GApplication* app = g_application_get_default()) {
    if (GAction* action = g_action_map_lookup_action(G_ACTION_MAP(app), kNotificationAction))
      g_signal_handlers_disconnect_by_data(action, this);
  }
  // The windows go before the web context their views were made in.
  close_all();
}

void GtkDesktop::attach_display() {
  // Gives other threads a first list: off the main thread monitors() returns what is stored and
  // reads nothing itself.
  refresh_monitors();
  if (GdkScreen* screen = gdk_screen_get_default()) {
    g_signal_connect(screen, "monitors-changed", as_gcallback(&GtkDesktop::on_monitors_changed), this);
    g_signal_connect(screen, "size-changed", as_gcallback(&GtkDesktop::on_monitors_changed), this);
  }
  // A size without an icon is skipped. GTK takes its own references to the images in the list, so
  // ours are released afterwards.
  GList* icons = nullptr;
  for (const int size : {16, 24, 32, 48, 64, 128}) {
    if (GdkPixbuf* icon = app_icon_pixbuf(size)) icons = g_list_append(icons, icon);
  }
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

std::unique_ptr<WebWindow> GtkDesktop::make_window(const WindowSpec& spec) {
  WebWindowEvents events;
  // The reply is shared so that it stays alive inside the callback until route_message has a
  // result, even if that comes after this handler returns.
  events.message = [this](WebWindow& window, PageMessage message, std::shared_ptr<PageReply> reply) {
    route_message(window, std::move(message), [reply = std::move(reply)](const Result<nlohmann::ordered_json>& result) { reply->settle(result); });
  };
  events.close_requested = [this](std::string_view label) { return close_requested(label); };
  events.destroyed = [this](std::string_view label) {
    // The window leaves the list first, so the check that follows does not count it.
    forget_window(std::string(label));
    release_unused_context();
  };
  events.start_script = [this](const std::string& label) { return start_script(label, "linux"); };
  // Both pages share one web process: the widget's page is tiny, a process of its own is not.
  events.related_view = [this]() -> WebKitWebView* {
    // The first window that has a view lends it; null means there is none to relate to, as with
    // the first window opened.
    for (auto& [label, window] : windows()) {
      if (window->web_view() != nullptr) return window->web_view();
    }
    return nullptr;
  };
  events.context = [this] {
    // Made at the first request, and again after release_unused_context has dropped it.
    if (!pages_) pages_ = std::make_unique<PageServer>(assets_);
    return pages_->context();
  };
  events.view_released = [this] { release_unused_context(); };
  return std::make_unique<WebWindow>(spec, std::move(events), release_after_);
}

std::unique_ptr<StatusNotifierItem> GtkDesktop::make_tray(const TraySpec& spec) { return std::make_unique<StatusNotifierItem>(spec); }

void GtkDesktop::show_notification(const std::string& title, const std::string& body,
                                   const std::vector<NotificationAction>& actions) {
  GApplication* app = g_application_get_default();
  // The server query comes last because it blocks on the bus. The message below is printed once,
  // but the server is looked for at each call, so one that starts later is used.
  if (app == nullptr || !g_application_get_is_registered(app) || !notification_server_present(app)) {
    if (!said_no_notifications_) std::cerr << "Hourloom: no notification server on the session bus; notifications are not shown\n";
    said_no_notifications_ = true;
    return;
  }
  // The action is added on the first notification and found again afterwards, so its handler is
  // connected once. The map keeps its own reference when the local one goes.
  if (g_action_map_lookup_action(G_ACTION_MAP(app), kNotificationAction) == nullptr) {
    GObjectPtr<GSimpleAction> action(g_simple_action_new(kNotificationAction, G_VARIANT_TYPE_STRING));
    g_signal_connect(action.get(), "activate", as_gcallback(&GtkDesktop::on_notification_action), this);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action.get()));
  }
  GObjectPtr<GNotification> notification(g_notification_new(title.c_str()));
  g_notification_set_body(notification.get(), body.c_str());
  g_notification_set_default_action_and_target_value(notification.get(), kNotificationActionName, g_variant_new_string(""));
  // Buttons and the notification itself share one action; the string target tells them apart, so a
  // button with the id "stop" arrives as notification_clicked("stop").
  for (const auto& action : actions) {
    g_notification_add_button_with_target_value(notification.get(), action.label.c_str(), kNotificationActionName,
                                                g_variant_new_string(action.id.c_str()));
  }
  // One id: a newer question replaces an older one still showing.
  g_application_send_notification(app, kNotificationId, notification.get());
}

void GtkDesktop::on_notification_action(GSimpleAction*, GVariant* parameter, gpointer self) {
  static_cast<GtkDesktop*>(self)->notification_clicked(g_variant_get_string(parameter, nullptr));
}

void GtkDesktop::quit() {
  if (quit_) quit_();
}

// The network process lives as long as the web context: with no view left,
// the context goes too, and no process of the web engine remains. It is let
// go from the main loop, once GTK has finished destroying the last view.
void GtkDesktop::release_unused_context() {
  later([](DesktopBase& base) {
    auto& desktop = static_cast<GtkDesktop&>(base);
    // The views are looked at when the task runs, not when it was queued: a window that has gained
    // a view in between keeps the context.
    for (auto& [label, window] : desktop.windows()) {
      if (window->web_view() != nullptr) return;
    }
    desktop.pages_.reset();
    // What the engine used in this process is free now, but the allocator keeps it: give it back.
    malloc_trim(0);
  });
}

std::vector<Monitor> GtkDesktop::read_monitors() {
  std::vector<Monitor> list;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return list;
  for (int i = 0, count = gdk_display_get_n_monitors(display); i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    // GDK gives geometry in scaled units, and these become device pixels: at scale 2, a monitor of
    // 1920 by 1080 at x = 1920 is stored as 3840 by 2160 at x = 3840.
    list.push_back(Monitor{geometry.x * scale, geometry.y * scale, geometry.width * scale, geometry.height * scale,
                           static_cast<double>(scale)});
  }
  return list;
}

void GtkDesktop::refresh_monitors() {
  // Read before the lock is taken, so the mutex covers the swap and not the GDK calls.
  auto list = read_monitors();
  std::lock_guard lock(monitors_mutex_);
  monitors_ = std::move(list);
}

void GtkDesktop::on_monitors_changed(GdkScreen*, gpointer self) { static_cast<GtkDesktop*>(self)->refresh_monitors(); }

std::vector<Monitor> GtkDesktop::monitors() {
  // GDK is asked on the main thread only; another thread gets the list from the last refresh.
  if (on_main_thread()) refresh_monitors();
  std::lock_guard lock(monitors_mutex_);
  return monitors_;
}

std::optional<Monitor> GtkDesktop::primary_monitor() {
  for (const Monitor& monitor : monitors()) {
    // The monitor that covers the point (0, 0) counts as primary. One at x = 0 with width 1920
    // does; one at x = -1920 with the same width ends at 0 and does not, since the right edge is
    // outside.
    if (monitor.x <= 0 && monitor.y <= 0 && 0 < monitor.x + monitor.width && 0 < monitor.y + monitor.height) return monitor;
  }
  return std::nullopt;
}

Result<void> GtkDesktop::enable_autostart() {
  const auto executable = own_executable();
  // Without a known executable nothing is written and the error goes to the caller.
  if (!executable) return pass_on(executable);
  return write_autostart_entry(autostart_file(), *executable);
}

Result<void> GtkDesktop::disable_autostart() { return remove_autostart_entry(autostart_file()); }

Result<bool> GtkDesktop::autostart_enabled() { return read_autostart_enabled(autostart_file()); }

Result<std::filesystem::path> GtkDesktop::data_dir() {
  const char* base = g_get_user_data_dir();
  if (base == nullptr || *base == '\0') return fail("the user data directory is unknown");
  return std::filesystem::path(base) / kAppIdentifier;
}

// The dialog runs its own loop on the main thread, where page commands run; a
// command sent to the background cannot show one (it must not wait for the main thread).
Result<std::optional<std::filesystem::path>> GtkDesktop::choose_save_path(std::string_view suggested_name,
                                                                          std::string_view extension) {
  if (!on_main_thread()) return fail("the save dialog can only be shown from the main thread");
  WebWindow* main = find_window("main");
  // With no main window the dialog is given no parent.
  return run_save_dialog(main != nullptr ? main->window() : nullptr, suggested_name, extension);
}

Result<std::optional<std::filesystem::path>> GtkDesktop::choose_folder(std::string_view title,
                                                                       const std::filesystem::path& start) {
  if (!on_main_thread()) return fail("the folder chooser can only be shown from the main thread");
  WebWindow* main = find_window("main");
  return run_folder_dialog(main != nullptr ? main->window() : nullptr, title, start);
}

}  // namespace hourloom
