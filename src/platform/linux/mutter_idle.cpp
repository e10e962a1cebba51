#include "platform/linux/mutter_idle.hpp"

#include <chrono>

namespace hourloom {
namespace {

constexpr const char* kIdleMonitor = "org.gnome.Mutter.IdleMonitor";
constexpr const char* kCorePath = "/org/gnome/Mutter/IdleMonitor/Core";

std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The one unsigned number of a reply, or nothing when the call failed.
template <class T>
bool reply_number(GObject* bus, GAsyncResult* result, const char* type, T& value) {
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  if (reply == nullptr) return false;
  g_variant_get(reply, type, &value);
  g_variant_unref(reply);
  return true;
}

}  // namespace

MutterIdle::MutterIdle(GDBusConnection* bus)
    : bus_(bus), cancellable_(g_cancellable_new()), mutter_(bus, kIdleMonitor, [this] { on_mutter_changed(); }) {
  if (bus_ == nullptr) return;
  g_object_ref(bus_);
  // Mutter sends WatchFired to us alone; the sender is checked here, as a
  // well-known name in a subscription is no proof of who sent a signal.
  signal_ = g_dbus_connection_signal_subscribe(bus_, nullptr, kIdleMonitor, "WatchFired", kCorePath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                               &MutterIdle::on_watch_fired, this, nullptr);
}

MutterIdle::~MutterIdle() {
  g_cancellable_cancel(cancellable_);
  if (bus_ != nullptr) {
    g_dbus_connection_signal_unsubscribe(bus_, signal_);
    // Mutter drops a caller's watches when the caller leaves the bus; the
    // connection is shared with the rest of the program, so they go now.
    for (const std::uint32_t id : {idle_watch_, active_watch_}) {
      if (id == 0 || mutter_.owner().empty()) continue;
      g_dbus_connection_call(bus_, mutter_.owner().c_str(), kCorePath, kIdleMonitor, "RemoveWatch", g_variant_new("(u)", id), nullptr,
                             G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
    }
    g_object_unref(bus_);
  }
  g_object_unref(cancellable_);
}

std::uint32_t MutterIdle::idle_milliseconds() const {
  const std::int64_t since = idle_since_.load();
  if (since < 0) return 0;
  const std::int64_t idle = steady_ms() - since;
  return idle <= 0 ? 0 : static_cast<std::uint32_t>(std::min<std::int64_t>(idle, UINT32_MAX));
}

void MutterIdle::call(const char* method, GVariant* arguments, const char* reply_type, GAsyncReadyCallback done) {
  g_dbus_connection_call(bus_, mutter_.owner().c_str(), kCorePath, kIdleMonitor, method, arguments, G_VARIANT_TYPE(reply_type),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable_, done, this);
}

// A new Mutter knows none of our watches; without one the user counts as active.
void MutterIdle::on_mutter_changed() {
  idle_watch_ = active_watch_ = 0;
  active();
  if (!mutter_.owner().empty()) call("AddIdleWatch", g_variant_new("(t)", static_cast<guint64>(kStepMs)), "(u)", &MutterIdle::on_idle_watch_added);
}

void MutterIdle::on_idle_watch_added(GObject* bus, GAsyncResult* result, gpointer data) {
  guint32 id = 0;
  if (!reply_number(bus, result, "(u)", id)) return;  // cancelled with the probe, or Mutter went
  auto* self = static_cast<MutterIdle*>(data);
  self->idle_watch_ = id;
  // The user may have been idle for a while already.
  self->call("GetIdletime", nullptr, "(t)", &MutterIdle::on_idle_time);
}

void MutterIdle::on_active_watch_added(GObject* bus, GAsyncResult* result, gpointer data) {
  guint32 id = 0;
  if (!reply_number(bus, result, "(u)", id)) return;
  auto* self = static_cast<MutterIdle*>(data);
  self->active_watch_ = id;
  // Input between the idle signal and this watch would otherwise go unseen until the next.
  self->call("GetIdletime", nullptr, "(t)", &MutterIdle::on_idle_time);
}

void MutterIdle::on_idle_time(GObject* bus, GAsyncResult* result, gpointer data) {
  guint64 idle = 0;
  if (!reply_number(bus, result, "(t)", idle)) return;
  auto* self = static_cast<MutterIdle*>(data);
  if (idle < kStepMs) {
    self->active();
  } else if (self->idle_since_.load() < 0) {
    self->idle_for(idle);
    if (self->active_watch_ == 0) self->call("AddUserActiveWatch", nullptr, "(u)", &MutterIdle::on_active_watch_added);
  }
}

void MutterIdle::on_watch_fired(GDBusConnection*, const char* sender, const char*, const char*, const char*, GVariant* parameters,
                                gpointer data) {
  auto* self = static_cast<MutterIdle*>(data);
  if (!self->mutter_.sent(sender)) return;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(u)"))) return;
  guint32 id = 0;
  g_variant_get(parameters, "(u)", &id);
  if (id == 0) return;
  if (id == self->idle_watch_) {
    self->idle_for(kStepMs);
    if (self->active_watch_ == 0) self->call("AddUserActiveWatch", nullptr, "(u)", &MutterIdle::on_active_watch_added);
  } else if (id == self->active_watch_) {
    // A user-active watch fires once and is gone.
    self->active_watch_ = 0;
    self->active();
  }
}

void MutterIdle::idle_for(std::uint64_t milliseconds) { idle_since_ = steady_ms() - static_cast<std::int64_t>(milliseconds); }

void MutterIdle::active() { idle_since_ = -1; }

}  // namespace hourloom
