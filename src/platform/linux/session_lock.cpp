/*
 * Keeps two atomic flags in step with the screen saver on the session bus and with logind on the
 * system bus. For each service the constructor subscribes to its change signal, asks for the
 * current state with a short blocking call, and then watches its name. After that the main loop
 * drives everything: a service appearing starts an asynchronous query, one vanishing clears its
 * flag, and a signal either carries the new state or starts a query. A bus that cannot be reached
 * leaves its flag false and the other service working.
 */
#include "platform/linux/session_lock.hpp"

#include <unistd.h>

#include <memory>
#include <optional>

#include "platform/linux/glib_util.hpp"

namespace hourloom {
namespace {

// Applies to each call separately. The constructor makes up to three of them in a row, so silent
// services can hold up the start for about 750 ms in all.
constexpr int kCallTimeoutMs = 250;
constexpr const char* kScreenSaver = "org.freedesktop.ScreenSaver";
constexpr const char* kScreenSaverPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kLogin1 = "org.freedesktop.login1";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";

// Takes ownership of the reply and accepts both shapes used here: "(b)" from GetActive and "(v)"
// from a property Get, whose variant must hold a boolean. A null reply, which is how a failed call
// arrives, or another type gives nothing, and the callers turn that into "not locked".
std::optional<bool> boolean_reply(GVariant* reply) {
  if (reply == nullptr) return std::nullopt;
  VariantPtr owned(reply);
  if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(b)"))) {
    gboolean value = FALSE;
    g_variant_get(reply, "(b)", &value);
    return value != FALSE;
  }
  if (!g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) return std::nullopt;
  // Unpacking "v" hands out a new reference, which needs its own owner beside the one for the
  // outer tuple.
  GVariant* inner = nullptr;
  g_variant_get(reply, "(v)", &inner);
  VariantPtr owned_inner(inner);
  if (!g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
  return g_variant_get_boolean(inner) != FALSE;
}

}  // namespace

SessionLock::SessionLock() : cancellable_(g_cancellable_new()) {
  session_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (session_ != nullptr) {
    // Subscribed before the state is asked for, so a change that falls between the two is still
    // delivered once the main loop runs, after the first answer has been stored.
    screen_saver_signal_ = g_dbus_connection_signal_subscribe(session_, kScreenSaver, kScreenSaver, "ActiveChanged", kScreenSaverPath,
                                                              nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &SessionLock::on_active_changed, this, nullptr);
    // The first answer now, so that a tick right after start already knows.
    screen_saver_active_ = boolean_reply(g_dbus_connection_call_sync(session_, kScreenSaver, kScreenSaverPath, kScreenSaver, "GetActive",
                                                                     nullptr, G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                                     kCallTimeoutMs, nullptr, nullptr))
                               .value_or(false);
    // The watch reports once at the start too, with one handler or the other, so a running service
    // is queried a second time from the main loop.
    screen_saver_watch_ = g_bus_watch_name_on_connection(session_, kScreenSaver, G_BUS_NAME_WATCHER_FLAGS_NONE, &SessionLock::on_screen_saver_appeared,
                                                         &SessionLock::on_screen_saver_vanished, this, nullptr);
  }
  system_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (system_ != nullptr) {
    VariantPtr session(g_dbus_connection_call_sync(system_, kLogin1, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                                   "GetSessionByPID", g_variant_new("(u)", static_cast<guint32>(getpid())), G_VARIANT_TYPE("(o)"),
                                                   G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, nullptr));
    if (session) {
      const gchar* path = nullptr;
      // The "&" borrows the string from the reply instead of copying it, so it has to be stored
      // while `session` is alive.
      g_variant_get(session.get(), "(&o)", &path);
      session_path_ = path;
    } else {
      // Not started inside a login session (a terminal of another session, a service): logind's own choice.
      session_path_ = "/org/freedesktop/login1/session/auto";
    }
    // Any session's change: the "auto" path is not the one signals come from, and changes are rare.
    logind_signal_ = g_dbus_connection_signal_subscribe(system_, kLogin1, "org.freedesktop.DBus.Properties", "PropertiesChanged", nullptr,
                                                        kSessionInterface, G_DBUS_SIGNAL_FLAGS_NONE, &SessionLock::on_session_changed, this, nullptr);
    // LockedHint is a property, so it is read through the standard Properties interface and
    // arrives wrapped in a variant, unlike GetActive's plain boolean.
    logind_locked_ = boolean_reply(g_dbus_connection_call_sync(system_, kLogin1, session_path_.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                                               g_variant_new("(ss)", kSessionInterface, "LockedHint"), G_VARIANT_TYPE("(v)"),
                                                               G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, nullptr))
                         .value_or(false);
    logind_watch_ = g_bus_watch_name_on_connection(system_, kLogin1, G_BUS_NAME_WATCHER_FLAGS_NONE, &SessionLock::on_logind_appeared,
                                                   &SessionLock::on_logind_vanished, this, nullptr);
  }
}

// Pending queries are cancelled first, then watches and subscriptions end, because their callbacks
// hold a bare `this`. Each connection is released last, as unsubscribing still needs it.
SessionLock::~SessionLock() {
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  if (session_ != nullptr) {
    if (screen_saver_watch_ != 0) g_bus_unwatch_name(screen_saver_watch_);
    g_dbus_connection_signal_unsubscribe(session_, screen_saver_signal_);
    g_object_unref(session_);
  }
  if (system_ != nullptr) {
    if (logind_watch_ != 0) g_bus_unwatch_name(logind_watch_);
    g_dbus_connection_signal_unsubscribe(system_, logind_signal_);
    g_object_unref(system_);
  }
}

// A cancelled call still calls back, after this object is gone: the
// cancellable's state tells, before `self` is touched.
void SessionLock::query_screen_saver() {
  g_dbus_connection_call(session_, kScreenSaver, kScreenSaverPath, kScreenSaver, "GetActive", nullptr, G_VARIANT_TYPE("(b)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, cancellable_, &SessionLock::on_screen_saver_reply, this);
}

void SessionLock::on_screen_saver_reply(GObject* bus, GAsyncResult* result, gpointer self) {
  GError* raw_error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(reinterpret_cast<GDBusConnection*>(bus), result, &raw_error);
  GErrorPtr error(raw_error);
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  // An error other than cancellation, such as a timeout, leaves `reply` null and so clears the
  // flag.
  static_cast<SessionLock*>(self)->screen_saver_active_ = boolean_reply(reply).value_or(false);
}

void SessionLock::on_screen_saver_appeared(GDBusConnection*, const char*, const char*, gpointer self) {
  static_cast<SessionLock*>(self)->query_screen_saver();
}

void SessionLock::on_screen_saver_vanished(GDBusConnection*, const char*, gpointer self) {
  static_cast<SessionLock*>(self)->screen_saver_active_ = false;
}

// This signal carries the new state itself, so no query is needed; arguments of any other shape
// leave the flag as it was.
void SessionLock::on_active_changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters, gpointer self) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean active = FALSE;
  g_variant_get(parameters, "(b)", &active);
  static_cast<SessionLock*>(self)->screen_saver_active_ = active != FALSE;
}

void SessionLock::query_logind() {
  g_dbus_connection_call(system_, kLogin1, session_path_.c_str(), "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kSessionInterface, "LockedHint"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                         kCallTimeoutMs, cancellable_, &SessionLock::on_locked_hint_reply, this);
}

void SessionLock::on_locked_hint_reply(GObject* bus, GAsyncResult* result, gpointer self) {
  GError* raw_error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(reinterpret_cast<GDBusConnection*>(bus), result, &raw_error);
  GErrorPtr error(raw_error);
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  static_cast<SessionLock*>(self)->logind_locked_ = boolean_reply(reply).value_or(false);
}

void SessionLock::on_logind_appeared(GDBusConnection*, const char*, const char*, gpointer self) { static_cast<SessionLock*>(self)->query_logind(); }

void SessionLock::on_logind_vanished(GDBusConnection*, const char*, gpointer self) { static_cast<SessionLock*>(self)->logind_locked_ = false; }

// The signal may come from any session and about any of its properties, so its contents are
// ignored and this session's own hint is read again.
void SessionLock::on_session_changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, gpointer self) {
  static_cast<SessionLock*>(self)->query_logind();
}

}  // namespace hourloom
