#pragma once

#include <gio/gio.h>

#include <atomic>
#include <string>

namespace hourloom {

// Whether the user's session is locked: logind's LockedHint for this session,
// or the desktop's screen saver (org.freedesktop.ScreenSaver). Either one
// reporting a lock counts; when neither answers the session counts as unlocked.
//
// The tracker asks once a second, all day. Asking the services each time cost
// two D-Bus round trips a second, about half of what the program used at
// rest; instead both are asked once here and then followed through their
// change signals and their coming and going on the bus, and locked() only
// reads the result, from any thread.
//
// Construct it on the thread whose default main context runs (the GTK main
// thread): the signals are delivered there.
class SessionLock {
 public:
  SessionLock();
  ~SessionLock();
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;

  bool locked() const { return logind_locked_.load() || screen_saver_active_.load(); }

 private:
  void query_screen_saver();
  void query_logind();
  static void on_screen_saver_appeared(GDBusConnection*, const char*, const char*, gpointer self);
  static void on_screen_saver_vanished(GDBusConnection*, const char*, gpointer self);
  static void on_active_changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters, gpointer self);
  static void on_screen_saver_reply(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_logind_appeared(GDBusConnection*, const char*, const char*, gpointer self);
  static void on_logind_vanished(GDBusConnection*, const char*, gpointer self);
  static void on_session_changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, gpointer self);
  static void on_locked_hint_reply(GObject* bus, GAsyncResult* result, gpointer self);

  GDBusConnection* session_ = nullptr;
  GDBusConnection* system_ = nullptr;
  GCancellable* cancellable_ = nullptr;  // replies that arrive after this object is gone
  std::string session_path_;
  guint screen_saver_watch_ = 0;
  guint screen_saver_signal_ = 0;
  guint logind_watch_ = 0;
  guint logind_signal_ = 0;
  std::atomic<bool> logind_locked_{false};
  std::atomic<bool> screen_saver_active_{false};
};

}  // namespace hourloom
