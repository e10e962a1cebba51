#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/stats/local_time.hpp"
#include "core/storage/database.hpp"

namespace hourloom {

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
[[nodiscard]] Result<DemoDataStats> generate_demo_data(Connection& db, const DemoDataOptions& options);

}  // namespace hourloom

// The names the tests and benchmarks know the demo data by, with the core's
// local-day helpers they use beside it.
namespace hourloom::testing {

using hourloom::DemoDataOptions;
using hourloom::DemoDataStats;
using hourloom::generate_demo_data;
using hourloom::kHeavySessionsPerDay;
using hourloom::kLightSessionsPerDay;
using hourloom::local_day_bounds;
using hourloom::local_day_of;
using hourloom::local_midnight_ms;
using hourloom::local_time_ms;

}  // namespace hourloom::testing
