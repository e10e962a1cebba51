#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/tracker/probe.hpp"
#include "core/tracker/session_action.hpp"
#include "core/tracker/tracker_shared.hpp"
#include "core/tracker/tracker_settings.hpp"

namespace hourloom {

// The session the tracker has decided is running.
struct CurrentSession {
  std::string exe_key;
  std::int64_t started_at = 0;
  std::int64_t last_flush_at = 0;
};

// The decision half of a tick: what a sample means (the status) and which
// session writes follow from it. Knows nothing of the database, so a write
// that later fails does not change what was decided.
class SessionMachine {
 public:
  // Between two one-second ticks; anything longer means sleep, suspension or a clock jump.
  static constexpr std::int64_t kMaxTickGapMs = 15000;
  // While one application stays in front, its row's end is moved at least this often.
  static constexpr std::int64_t kExtendPeriodMs = 30000;

  // A tick that sampled the foreground (consented, not stopping).
  void decide(const ForegroundSample& sample, bool paused, const TrackerSettings& settings,
              std::vector<SessionAction>& actions);
  // A tick that did not sample (consent withdrawn, or the final tick): the
  // current session ends now, but at most one gap after the last sample.
  void close_unsampled(std::int64_t now, std::vector<SessionAction>& actions);
  // The open row was deleted or cut underneath us: drop the session unwritten.
  void forget_current() { current_.reset(); }

  TrackerStatus status() const { return status_; }
  const std::optional<CurrentSession>& current() const { return current_; }

 private:
  TrackerStatus classify(const ForegroundSample& sample, bool paused, const TrackerSettings& settings) const;
  void follow_active_app(const ForegroundApp& app, std::int64_t now, std::vector<SessionAction>& actions);
  void close_current(std::int64_t at, std::vector<SessionAction>& actions);

  std::optional<std::int64_t> last_tick_;
  std::optional<CurrentSession> current_;
  TrackerStatus status_ = TrackerStatus::unknown;
};

}  // namespace hourloom
