#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hourloom {

// An instant as the local wall clock shows it, under the system's time zone
// rules in force at that instant (daylight-saving time included).
struct LocalDateTime {
  int year = 1970;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int utc_offset_seconds = 0;  // local minus UTC
};

// Instants far outside any calendar the C library handles come back as UTC.
LocalDateTime local_date_time(std::int64_t instant_ms);

// ISO 8601 with milliseconds and the offset in force, e.g. 2026-03-29T03:00:00.000+02:00.
// An offset with seconds (old local mean times) keeps them: +00:53:28.
std::string format_local_iso(std::int64_t instant_ms);

// The instant (ms) of a local wall-clock time, minutes after the start of a local
// calendar day; minutes past 24 h run into the next days.
std::int64_t local_time_ms(std::chrono::year_month_day day, int minutes);
// The local midnight that starts a calendar day.
std::int64_t local_midnight_ms(std::chrono::year_month_day day);
// The local calendar day an instant falls on.
std::chrono::year_month_day local_day_of(std::int64_t instant_ms);
// days + 1 consecutive local midnights, the last one ending last_day.
std::vector<std::int64_t> local_day_bounds(std::chrono::year_month_day last_day, int days);

// A calendar date written exactly as YYYY-MM-DD; nothing for another form or a
// date that does not exist (2026-02-29).
std::optional<std::chrono::year_month_day> parse_iso_date(std::string_view text);

}  // namespace hourloom
