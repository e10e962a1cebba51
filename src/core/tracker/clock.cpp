#include "core/tracker/clock.hpp"

#include <chrono>

namespace hourloom {

std::int64_t SystemClock::now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace hourloom
