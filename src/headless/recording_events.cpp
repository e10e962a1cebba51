/*
 * Stores emitted events in order and lets a test block until one it wants has arrived. emit
 * appends under the mutex and then wakes the waiters, which search the whole list again.
 */
#include "headless/recording_events.hpp"

#include <algorithm>

namespace hourloom::testing {

void RecordingEvents::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(Event{std::string(event), payload});
  }
  changed_.notify_all();
}

std::vector<RecordingEvents::Event> RecordingEvents::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::size_t RecordingEvents::size() const {
  std::lock_guard lock(mutex_);
  return events_.size();
}

void RecordingEvents::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

bool RecordingEvents::wait_for(const std::function<bool(const Event&)>& matches,
                               std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The list is checked before any waiting, so an earlier event counts at once. The mutex is held
  // while matches runs, so it must not call back into this object.
  return changed_.wait_for(lock, timeout, [&] { return std::ranges::any_of(events_, matches); });
}

}  // namespace hourloom::testing
