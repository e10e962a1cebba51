#pragma once

#include <gio/gio.h>

#include <chrono>
#include <optional>
#include <string>

namespace hourloom {

// Whether the user's session is locked, asked once a second from the tracker
// thread: logind's LockedHint for this session, or the desktop's screen saver
// (org.freedesktop.ScreenSaver). Either one reporting a lock counts; when
// neither answers the session counts as unlocked. Every call has a short
// timeout, and a source that is missing is asked again only after a pause.
class SessionLock {
 public:
  SessionLock() = default;
  ~SessionLock();
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;

  bool locked();

 private:
  using Clock = std::chrono::steady_clock;
  struct Source {
    GDBusConnection* bus = nullptr;
    Clock::time_point retry_at{};
  };

  std::optional<bool> logind_locked();
  std::optional<bool> screen_saver_active();
  GDBusConnection* connection(Source& source, GBusType type);
  void back_off(Source& source);

  Source system_;
  Source session_;
  std::string session_path_;
};

}  // namespace hourloom
