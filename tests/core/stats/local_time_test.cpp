#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/stats/local_time.hpp"

namespace hourloom {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

TEST(LocalTime, FormatsInstantsWithTheOffsetInForceAtEach) {
  struct Case {
    std::int64_t instant;
    const char* expected;
  };
  const Case cases[] = {
      {1774738800000, "2026-03-29T00:00:00.000+01:00"},  // the 23-hour day begins in winter time
      {1774745999999, "2026-03-29T01:59:59.999+01:00"},  // the last instant before the clocks go forward
      {1774746000000, "2026-03-29T03:00:00.000+02:00"},
      {1792888200000, "2026-10-25T02:30:00.000+02:00"},  // 02:30 comes twice on the 25-hour day
      {1792891800000, "2026-10-25T02:30:00.000+01:00"},
      {-1, "1970-01-01T00:59:59.999+01:00"},             // before the epoch the millisecond still counts up
  };
  for (const Case& c : cases) EXPECT_EQ(format_local_iso(c.instant), c.expected) << c.instant;
}

TEST(LocalTime, LocalMidnightsFollowDaylightSavingChanges) {
  EXPECT_EQ(local_midnight_ms(year{2026} / month{3} / day{29}), 1774738800000);
  EXPECT_EQ(local_midnight_ms(year{2026} / month{3} / day{30}) - local_midnight_ms(year{2026} / month{3} / day{29}),
            23 * 3'600'000);
  EXPECT_EQ(local_midnight_ms(year{2026} / month{10} / day{26}) - local_midnight_ms(year{2026} / month{10} / day{25}),
            25 * 3'600'000);
  EXPECT_EQ(local_day_of(1774738800000 - 1), year{2026} / month{3} / day{28});
  EXPECT_EQ(local_day_of(1774738800000), year{2026} / month{3} / day{29});
}

// Demo data and exports turn wall-clock times into instants; on the days the
// clocks change, both platforms must pick the same instant.
TEST(LocalTime, WallClockTimesOnChangeDaysCountAsStandardTimeWhenSkippedOrRepeated) {
  struct Case {
    std::chrono::year_month_day day;
    int minutes;
    std::int64_t expected;
  };
  const Case cases[] = {
      {year{2026} / month{3} / day{29}, 60, 1774742400000},        // 01:00 CET
      {year{2026} / month{3} / day{29}, 150, 1774747800000},       // 02:30 does not exist: read as CET
      {year{2026} / month{3} / day{29}, 180, 1774746000000},       // 03:00 CEST
      {year{2026} / month{10} / day{25}, 150, 1792891800000},      // 02:30 comes twice: the CET one
      {year{2026} / month{10} / day{25}, 24 * 60, 1792969200000},  // minutes past the day run into the next
      {year{2026} / month{3} / day{30}, -30, 1774819800000},       // and before it into the one before
  };
  for (const Case& c : cases) EXPECT_EQ(local_time_ms(c.day, c.minutes), c.expected) << c.expected;
}

TEST(LocalTime, ParsesOnlyRealDatesWrittenAsYearMonthDay) {
  EXPECT_EQ(parse_iso_date("2024-02-29"), year{2024} / month{2} / day{29});
  EXPECT_EQ(parse_iso_date("0001-01-01"), year{1} / month{1} / day{1});
  EXPECT_EQ(parse_iso_date("9999-12-31"), year{9999} / month{12} / day{31});
  for (const char* text : {"2026-02-29", "2026-04-31", "2026-13-01", "2026-00-10", "2026-01-00", "2026-1-01",
                           "2026-01-1", "20260101", "2026/01/01", " 2026-01-01", "2026-01-01 ", "+026-01-01",
                           "2026-01-01T00:00", "", "yyyy-mm-dd"}) {
    EXPECT_FALSE(parse_iso_date(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace hourloom
