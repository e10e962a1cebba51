#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/storage/database.hpp"

namespace hourloom::testing {

// Sessions per day of someone who switches applications all day long, and of a calmer user.
inline constexpr int kHeavySessionsPerDay = 400;
inline constexpr int kLightSessionsPerDay = 120;

struct DemoDataOptions {
  std::chrono::year_month_day last_day{};  // local calendar day; the days end with it
  int days = 30;
  int sessions_per_day = kHeavySessionsPerDay;  // weekly average: weekdays get more, weekends fewer
  int applications = 150;                       // how many distinct applications may appear
  std::uint64_t seed = 1;
  // Nothing is recorded after this instant, so a run for today stops at "now".
  std::int64_t not_after_ms = std::numeric_limits<std::int64_t>::max();
};

struct DemoDataStats {
  std::int64_t applications_added = 0;
  std::int64_t sessions_added = 0;
};

// Fills the database with plausible use of a Windows desktop: working hours in local
// time, lighter weekends with evenings that can run past midnight, a popular core of
// applications with a long tail, quick back-and-forth switches and short breaks.
// The same options give the same rows. Existing applications are reused by exe_key.
Result<DemoDataStats> generate_demo_data(Connection& db, const DemoDataOptions& options);

// The instant (ms) of a local wall-clock time, minutes after the start of a local
// calendar day; minutes past 24 h run into the next days.
std::int64_t local_time_ms(std::chrono::year_month_day day, int minutes);
// The local midnight that starts a calendar day.
std::int64_t local_midnight_ms(std::chrono::year_month_day day);
// The local calendar day an instant falls on.
std::chrono::year_month_day local_day_of(std::int64_t instant_ms);
// days + 1 consecutive local midnights, the last one ending last_day.
std::vector<std::int64_t> local_day_bounds(std::chrono::year_month_day last_day, int days);

}  // namespace hourloom::testing
