#pragma once

#include <cstdint>

namespace hourloom {

// Milliseconds since the Unix epoch (UTC), and the pause between two tracker ticks.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t now_ms() = 0;
  // Milliseconds of a clock that only moves forward, whatever the wall clock
  // is set to: for waits measured between two moments.
  virtual std::int64_t steady_ms();
  // Waits `ms` milliseconds of real time. A test clock may instead let its own
  // time pass, so that a tracker thread ticks as fast as the machine allows.
  virtual void sleep_ms(std::int64_t ms);
};

// The system's precise wall clock.
class SystemClock final : public Clock {
 public:
  std::int64_t now_ms() override;
};

}  // namespace hourloom
