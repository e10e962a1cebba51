/*
 * Converts between instants in UTC milliseconds and the local wall clock. Towards local time, an
 * instant is floored to whole seconds, given to system_local_time and, where that has no answer,
 * broken down as UTC; formatting and finding the local day build on the result. The way back goes
 * through local_time_ms, which looks for the offset that fits a wall time, and midnights and day
 * bounds are calls to it. No state is kept between calls.
 */
#include "core/stats/local_time.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/stats/time_zone.hpp"

namespace hourloom {

namespace {

constexpr std::int64_t kSecondsPerMinute = 60;
constexpr std::int64_t kSecondsPerHour = 3600;
constexpr std::int64_t kSecondsPerDay = 86400;

// Rounds down where C++ division rounds towards zero, so times before 1970 land in the right day:
// -1 / 86400 is 0, but second -1 belongs to day -1, at 86399 seconds into it.
std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

LocalDateTime utc_date_time(std::int64_t seconds) {
  const std::int64_t days = floor_div(seconds, kSecondsPerDay);
  const std::int64_t into_day = seconds - days * kSecondsPerDay;
  const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
  return LocalDateTime{static_cast<int>(date.year()),
                       static_cast<int>(static_cast<unsigned>(date.month())),
                       static_cast<int>(static_cast<unsigned>(date.day())),
                       static_cast<int>(into_day / kSecondsPerHour),
                       static_cast<int>(into_day % kSecondsPerHour / kSecondsPerMinute),
                       static_cast<int>(into_day % kSecondsPerMinute),
                       0,
                       0};
}

}  // namespace

LocalDateTime local_date_time(std::int64_t instant_ms) {
  const std::int64_t seconds = floor_div(instant_ms, 1000);
  LocalDateTime local = system_local_time(seconds).value_or(utc_date_time(seconds));
  // Since the seconds were floored, this stays in 0-999 before 1970 too: -1 ms is second -1 plus
  // 999 ms.
  local.millisecond = static_cast<int>(instant_ms - seconds * 1000);
  return local;
}

std::string format_local_iso(std::int64_t instant_ms) {
  const LocalDateTime t = local_date_time(instant_ms);
  // The sign is printed apart from the digits, so -1800 comes out as -00:30; -1800 / 3600 alone is
  // 0 and would lose it.
  const int offset = std::abs(t.utc_offset_seconds);
  char text[64];
  int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", t.year, t.month,
                             t.day, t.hour, t.minute, t.second, t.millisecond, t.utc_offset_seconds < 0 ? '-' : '+',
                             offset / 3600, offset / 60 % 60);
  if (offset % 60 != 0 && length > 0) {
    length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), ":%02d", offset % 60);
  }
  // snprintf reports failure as a negative length, which becomes an empty string here.
  return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// Found from the offsets in force half a day either side rather than with
// mktime, which resolves a repeated hour by the state its earlier calls left,
// or Windows' conversion, which reads skipped and repeated times as summer
// time. An offset fits when the instant it gives has that offset; the smaller
// (standard) one wins when both fit, and is taken anyway when neither does.
std::int64_t local_time_ms(std::chrono::year_month_day day, int minutes) {
  // The wall time counted as if it were UTC, in seconds; the instant sought is this minus the
  // right offset.
  const std::int64_t wall = std::chrono::sys_days{day}.time_since_epoch().count() * kSecondsPerDay +
                            std::int64_t{minutes} * kSecondsPerMinute;
  const auto offset_at = [](std::int64_t instant) -> std::optional<std::int64_t> {
    const auto local = system_local_time(instant);
    if (!local) return std::nullopt;
    return local->utc_offset_seconds;
  };
  const auto before = offset_at(wall - kSecondsPerDay / 2);
  const auto after = offset_at(wall + kSecondsPerDay / 2);
  if (!before || !after) return wall * 1000;
  std::optional<std::int64_t> fitting;
  for (const std::int64_t offset : {*before, *after}) {
    // Clocks going back from +02:00 to +01:00 at 03:00 show 02:30 twice: both offsets fit and
    // +01:00 wins, giving 01:30 UTC. Going forward at 02:00, 02:30 does not exist and neither
    // fits, so +01:00 is taken and the result reads 03:30 locally.
    if (offset_at(wall - offset) == offset && (!fitting || offset < *fitting)) fitting = offset;
  }
  return (wall - fitting.value_or(std::min(*before, *after))) * 1000;
}

std::int64_t local_midnight_ms(std::chrono::year_month_day day) { return local_time_ms(day, 0); }

std::chrono::year_month_day local_day_of(std::int64_t instant_ms) {
  const LocalDateTime t = local_date_time(instant_ms);
  return std::chrono::year_month_day{std::chrono::year{t.year}, std::chrono::month{static_cast<unsigned>(t.month)},
                                     std::chrono::day{static_cast<unsigned>(t.day)}};
}

std::vector<std::int64_t> local_day_bounds(std::chrono::year_month_day last_day, int days) {
  std::vector<std::int64_t> bounds;
  const std::chrono::sys_days last{last_day};
  // For days = 3, i runs 2, 1, 0, -1, ending with the midnight after last_day. Each midnight is
  // looked up rather than stepped by 24 hours, as a day with a clock change is shorter or longer.
  for (int i = days - 1; i >= -1; --i) {
    bounds.push_back(local_midnight_ms(std::chrono::year_month_day{last - std::chrono::days{i}}));
  }
  return bounds;
}

std::optional<std::chrono::year_month_day> parse_iso_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int fields[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8};
  const std::size_t lengths[3] = {4, 2, 2};
  for (std::size_t f = 0; f < 3; ++f) {
    for (std::size_t i = starts[f]; i < starts[f] + lengths[f]; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      fields[f] = fields[f] * 10 + (text[i] - '0');
    }
  }
  const std::chrono::year_month_day date{std::chrono::year{fields[0]},
                                         std::chrono::month{static_cast<unsigned>(fields[1])},
                                         std::chrono::day{static_cast<unsigned>(fields[2])}};
  // The digit checks let month 13 or 30 February through; ok() tests them against the calendar.
  if (!date.ok()) return std::nullopt;
  return date;
}

}  // namespace hourloom
