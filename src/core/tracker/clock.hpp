#pragma once

#include <cstdint>

namespace hourloom {

// Milliseconds since the Unix epoch (UTC).
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t now_ms() = 0;
};

// The system's precise wall clock.
class SystemClock final : public Clock {
 public:
  std::int64_t now_ms() override;
};

}  // namespace hourloom
