#include "core/stats/time_zone.hpp"

#include <windows.h>

namespace hourloom {

namespace {

// FILETIME counts 100 ns ticks from 1601-01-01, 11644473600 s before the Unix epoch.
constexpr std::int64_t kEpochOffsetSeconds = 11644473600;
constexpr std::int64_t kTicksPerSecond = 10'000'000;

std::optional<SYSTEMTIME> to_system_time(std::int64_t unix_seconds) {
  if (unix_seconds < -kEpochOffsetSeconds || unix_seconds > 900'000'000'000) return std::nullopt;
  const auto ticks = static_cast<std::uint64_t>((unix_seconds + kEpochOffsetSeconds) * kTicksPerSecond);
  const FILETIME file_time{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME system_time{};
  if (!FileTimeToSystemTime(&file_time, &system_time)) return std::nullopt;
  return system_time;
}

std::optional<std::int64_t> to_unix_seconds(const SYSTEMTIME& system_time) {
  FILETIME file_time{};
  if (!SystemTimeToFileTime(&system_time, &file_time)) return std::nullopt;
  const std::uint64_t ticks = (static_cast<std::uint64_t>(file_time.dwHighDateTime) << 32) | file_time.dwLowDateTime;
  return static_cast<std::int64_t>(ticks / kTicksPerSecond) - kEpochOffsetSeconds;
}

}  // namespace

// The C runtime's localtime reads TZ itself and knows no zone names, so the
// conversions go through the time-zone API, which follows Windows' own rules.
std::optional<LocalDateTime> system_local_time(std::int64_t utc_seconds) {
  const auto utc = to_system_time(utc_seconds);
  if (!utc) return std::nullopt;
  SYSTEMTIME local{};
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &*utc, &local)) return std::nullopt;
  const auto local_seconds = to_unix_seconds(local);
  if (!local_seconds) return std::nullopt;
  return LocalDateTime{local.wYear,   local.wMonth,  local.wDay, local.wHour, local.wMinute,
                       local.wSecond, 0, static_cast<int>(*local_seconds - utc_seconds)};
}

}  // namespace hourloom
