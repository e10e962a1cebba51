#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

namespace hourloom {

// Follows which connection owns a well-known name on a bus, such as a
// compositor's. Anyone on the bus can send a signal or make a call that
// claims to come from the compositor, and can take a name of ours while the
// compositor's helper is off; only what the owner's own connection sends is
// the compositor's word.
//
// Construct and use it on the thread whose default main context runs: the
// owner changes there, and `changed` is called there after each change.
class BusNameOwner {
 public:
  // Does nothing without a bus.
  BusNameOwner(GDBusConnection* bus, const char* name, std::function<void()> changed);
  ~BusNameOwner();
  BusNameOwner(const BusNameOwner&) = delete;
  BusNameOwner& operator=(const BusNameOwner&) = delete;

  // The owner's unique name; empty while nobody owns the name.
  const std::string& owner() const { return owner_; }
  // Whether `sender` (a message's sender, maybe null) is the owner.
  bool sent(const char* sender) const { return !owner_.empty() && sender != nullptr && owner_ == sender; }

 private:
  static void on_appeared(GDBusConnection*, const char*, const char* owner, gpointer self);
  static void on_vanished(GDBusConnection*, const char*, gpointer self);

  std::function<void()> changed_;
  std::string owner_;
  guint watch_ = 0;
};

}  // namespace hourloom
