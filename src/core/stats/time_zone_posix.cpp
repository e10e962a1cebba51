/*
 * Converts a UTC second count to local wall-clock fields through localtime_r, which fills the
 * caller's own buffer.
 */
#include "core/stats/time_zone.hpp"

#include <ctime>

namespace hourloom {

std::optional<LocalDateTime> system_local_time(std::int64_t utc_seconds) {
  const auto timer = static_cast<std::time_t>(utc_seconds);
  std::tm local{};
  if (localtime_r(&timer, &local) == nullptr) return std::nullopt;
  // tm counts years from 1900 and months from 0, so 125 and 0 become 2025 and 1.
  return LocalDateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                       local.tm_min,         local.tm_sec,     0,             static_cast<int>(local.tm_gmtoff)};
}

}  // namespace hourloom
