#include "core/tracker/session_machine.hpp"

#include <algorithm>

namespace hourloom {

void SessionMachine::decide(const ForegroundSample& sample, bool paused, const TrackerSettings& settings,
                            std::vector<SessionAction>& actions) {
  const std::int64_t now = sample.now_ms;
  if (last_tick_ && (now - *last_tick_ > kMaxTickGapMs || now < *last_tick_)) close_current(*last_tick_, actions);
  last_tick_ = now;

  status_ = classify(sample, paused, settings);
  switch (status_) {
    case TrackerStatus::active: follow_active_app(*sample.app, now, actions); break;
    // Input stopped idle_ms ago; the time since then was not activity.
    case TrackerStatus::idle: close_current(now - sample.idle_ms, actions); break;
    case TrackerStatus::paused:
    case TrackerStatus::locked:
    case TrackerStatus::excluded:
    case TrackerStatus::unknown: close_current(now, actions); break;
  }
}

TrackerStatus SessionMachine::classify(const ForegroundSample& sample, bool paused,
                                       const TrackerSettings& settings) const {
  if (paused) return TrackerStatus::paused;
  if (sample.locked) return TrackerStatus::locked;
  if (sample.idle_ms >= settings.idle_threshold_ms) return TrackerStatus::idle;
  if (!sample.app) return TrackerStatus::unknown;
  if (settings.excluded.contains(sample.app->exe_key)) return TrackerStatus::excluded;
  return TrackerStatus::active;
}

void SessionMachine::follow_active_app(const ForegroundApp& app, std::int64_t now,
                                       std::vector<SessionAction>& actions) {
  if (!current_ || current_->exe_key != app.exe_key) {
    close_current(now, actions);
    current_ = CurrentSession{app.exe_key, now, now};
    actions.emplace_back(StartAction{app, now});
  } else if (now - current_->last_flush_at >= kExtendPeriodMs) {
    current_->last_flush_at = now;
    actions.emplace_back(ExtendAction{now});
  }
}

void SessionMachine::close_unsampled(std::int64_t now, std::vector<SessionAction>& actions) {
  std::int64_t at = now;
  if (last_tick_) at = std::min(at, *last_tick_ + kMaxTickGapMs);
  close_current(at, actions);
}

void SessionMachine::close_current(std::int64_t at, std::vector<SessionAction>& actions) {
  if (!current_) return;
  actions.emplace_back(CloseAction{std::max(at, current_->started_at)});
  current_.reset();
}

}  // namespace hourloom
