#pragma once

#include <atomic>
#include <cstdint>

#include "core/tracker/clock.hpp"

namespace hourloom {

// A clock that tells the time it was given: hourloom-cli's, set from the
// samples of a simulation, and the tests'.
class GivenClock final : public Clock {
 public:
  explicit GivenClock(std::int64_t now = 0) : now_(now) {}
  std::int64_t now_ms() override { return now_.load(); }
  std::int64_t steady_ms() override { return steady_.load(); }
  // Sets the wall clock, as a user or a time server does: no time passes.
  void set(std::int64_t now) { now_.store(now); }
  // Lets time pass.
  void advance(std::int64_t ms) {
    now_.fetch_add(ms);
    steady_.fetch_add(ms);
  }

 private:
  std::atomic<std::int64_t> now_;
  std::atomic<std::int64_t> steady_{0};
};

}  // namespace hourloom
