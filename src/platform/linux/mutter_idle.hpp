#pragma once

#include <gio/gio.h>

#include <atomic>
#include <cstdint>
#include "platform/linux/bus_name_owner.hpp"

namespace hourloom {

// Idle time on GNOME from Mutter's idle monitor. Asking for the idle time
// once a second would cost a round trip to the compositor every tick, all
// day; instead Mutter is asked to say when the user has been idle for a step
// and then when they are back, and the time since the step is counted here.
// Below one step the answer is 0, which the tracker's threshold of a minute or
// more never notices. Only Mutter's own connection is listened to.
//
// Construct it on the thread whose default main context runs (the GTK main
// thread): the signals are delivered there. Any thread may read.
class MutterIdle {
 public:
  static constexpr std::uint32_t kStepMs = 5000;

  explicit MutterIdle(GDBusConnection* bus);
  ~MutterIdle();
  MutterIdle(const MutterIdle&) = delete;
  MutterIdle& operator=(const MutterIdle&) = delete;

  std::uint32_t idle_milliseconds() const;

 private:
  static void on_watch_fired(GDBusConnection*, const char* sender, const char*, const char*, const char*, GVariant* parameters,
                             gpointer self);
  static void on_idle_watch_added(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_active_watch_added(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_idle_time(GObject* bus, GAsyncResult* result, gpointer self);
  void on_mutter_changed();
  void call(const char* method, GVariant* arguments, const char* reply_type, GAsyncReadyCallback done);
  void idle_for(std::uint64_t milliseconds);
  void active();

  GDBusConnection* bus_;
  GCancellable* cancellable_;
  guint signal_ = 0;
  BusNameOwner mutter_;  // main thread only, as are the watch ids
  std::uint32_t idle_watch_ = 0;
  std::uint32_t active_watch_ = 0;
  // Milliseconds on the steady clock at which the user went idle; -1 while active.
  std::atomic<std::int64_t> idle_since_{-1};
};

}  // namespace hourloom
