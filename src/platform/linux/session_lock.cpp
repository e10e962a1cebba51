#include "platform/linux/session_lock.hpp"

#include <unistd.h>

#include "platform/linux/glib_util.hpp"

namespace hourloom {
namespace {

constexpr int kCallTimeoutMs = 250;
constexpr auto kRetryPause = std::chrono::seconds(30);

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

VariantPtr call(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* method, GVariant* parameters,
                const GVariantType* reply_type) {
  return VariantPtr(g_dbus_connection_call_sync(bus, name, path, interface, method, parameters, reply_type, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                kCallTimeoutMs, nullptr, nullptr));
}

}  // namespace

SessionLock::~SessionLock() {
  if (system_.bus != nullptr) g_object_unref(system_.bus);
  if (session_.bus != nullptr) g_object_unref(session_.bus);
}

bool SessionLock::locked() {
  const auto logind = logind_locked();
  if (logind && *logind) return true;
  const auto screen_saver = screen_saver_active();
  return screen_saver && *screen_saver;
}

GDBusConnection* SessionLock::connection(Source& source, GBusType type) {
  if (source.bus != nullptr) {
    if (!g_dbus_connection_is_closed(source.bus)) return source.bus;
    g_object_unref(source.bus);
    source.bus = nullptr;
  }
  if (Clock::now() < source.retry_at) return nullptr;
  source.bus = g_bus_get_sync(type, nullptr, nullptr);
  if (source.bus == nullptr) back_off(source);
  return source.bus;
}

void SessionLock::back_off(Source& source) { source.retry_at = Clock::now() + kRetryPause; }

std::optional<bool> SessionLock::logind_locked() {
  GDBusConnection* bus = connection(system_, G_BUS_TYPE_SYSTEM);
  if (bus == nullptr) return std::nullopt;
  constexpr const char* login1 = "org.freedesktop.login1";
  if (session_path_.empty()) {
    const auto session = call(bus, login1, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "GetSessionByPID",
                              g_variant_new("(u)", static_cast<guint32>(getpid())), G_VARIANT_TYPE("(o)"));
    if (session) {
      const gchar* path = nullptr;
      g_variant_get(session.get(), "(&o)", &path);
      session_path_ = path;
    } else {
      // Not started inside a login session (a terminal of another session, a service): logind's own choice.
      session_path_ = "/org/freedesktop/login1/session/auto";
    }
  }
  const auto reply = call(bus, login1, session_path_.c_str(), "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", "org.freedesktop.login1.Session", "LockedHint"), G_VARIANT_TYPE("(v)"));
  if (!reply) {
    back_off(system_);
    g_clear_object(&system_.bus);
    session_path_.clear();
    return std::nullopt;
  }
  GVariant* value = nullptr;
  g_variant_get(reply.get(), "(v)", &value);
  VariantPtr owned(value);
  if (!g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
  return g_variant_get_boolean(value) != FALSE;
}

std::optional<bool> SessionLock::screen_saver_active() {
  GDBusConnection* bus = connection(session_, G_BUS_TYPE_SESSION);
  if (bus == nullptr) return std::nullopt;
  const auto reply = call(bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "GetActive",
                          nullptr, G_VARIANT_TYPE("(b)"));
  if (!reply) {
    back_off(session_);
    g_clear_object(&session_.bus);
    return std::nullopt;
  }
  gboolean active = FALSE;
  g_variant_get(reply.get(), "(b)", &active);
  return active != FALSE;
}

}  // namespace hourloom
