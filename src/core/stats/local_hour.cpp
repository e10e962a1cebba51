#include "core/stats/local_hour.hpp"

#include <ctime>

namespace hourloom {

namespace {

constexpr std::int64_t kSecondsPerHour = 3600;
constexpr std::int64_t kSecondsPerDay = 86400;

std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

}  // namespace

int local_hour(std::int64_t instant_ms) {
  const std::int64_t seconds = floor_div(instant_ms, 1000);
  const auto timer = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&timer, &local) != nullptr) return local.tm_hour;
  // Only instants far outside any calendar the C library handles get here; UTC keeps them counted.
  const std::int64_t into_day = seconds - floor_div(seconds, kSecondsPerDay) * kSecondsPerDay;
  return static_cast<int>(into_day / kSecondsPerHour);
}

}  // namespace hourloom
