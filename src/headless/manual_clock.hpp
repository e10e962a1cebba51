#pragma once

#include <atomic>
#include <cstdint>

#include "core/tracker/clock.hpp"

namespace hourloom::testing {

class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t now = 0) : now_(now) {}
  std::int64_t now_ms() override { return now_.load(); }
  void set(std::int64_t now) { now_.store(now); }
  void advance(std::int64_t ms) { now_.fetch_add(ms); }

 private:
  std::atomic<std::int64_t> now_;
};

}  // namespace hourloom::testing
