/*
 * Tracks a bus name's current owner through GLib's name watching, whose callbacks update owner_
 * before they call changed_.
 */
#include "platform/linux/bus_name_owner.hpp"

#include <utility>

namespace hourloom {

BusNameOwner::BusNameOwner(GDBusConnection* bus, const char* name, std::function<void()> changed) : changed_(std::move(changed)) {
  if (bus == nullptr) return;
  // GLib keeps `this` until the destructor unwatches. It also reports the state at the start, so
  // changed_ runs once even for a name nobody owns.
  watch_ = g_bus_watch_name_on_connection(bus, name, G_BUS_NAME_WATCHER_FLAGS_NONE, &BusNameOwner::on_appeared, &BusNameOwner::on_vanished,
                                          this, nullptr);
}

BusNameOwner::~BusNameOwner() {
  if (watch_ != 0) g_bus_unwatch_name(watch_);
}

void BusNameOwner::on_appeared(GDBusConnection*, const char*, const char* owner, gpointer data) {
  auto* self = static_cast<BusNameOwner*>(data);
  self->owner_ = owner;
  self->changed_();
}

void BusNameOwner::on_vanished(GDBusConnection*, const char*, gpointer data) {
  auto* self = static_cast<BusNameOwner*>(data);
  self->owner_.clear();
  self->changed_();
}

}  // namespace hourloom
