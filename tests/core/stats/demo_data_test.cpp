/*
 * Runs the demo data generator on temporary databases and reads the stored sessions back to check
 * them: the same for the same seed, in time order without overlap, plausible in amount, and cut
 * off at a given instant. The DemoData fixture opens a new database for each test, and tests that
 * compare or repeat runs open further ones. The last test pins the local-day helpers that the
 * other tests take their bounds from, across a clock change.
 */
#include "headless/demo_data.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/stats/local_hour.hpp"
#include "core/tracker/categories.hpp"
#include "stats_test_support.hpp"
#include "headless/temp_dir.hpp"

namespace hourloom {
namespace {

using namespace stats_test;
using testing::TempDir;

struct Row {
  std::int64_t app;
  std::int64_t start;
  std::int64_t end;
  std::int64_t duration;
  bool operator==(const Row&) const = default;
};

// Rows come back in id order, not sorted by time. The overlap check below compares neighbours, so
// it also requires the generator to insert sessions in time order.
std::vector<Row> all_sessions(Connection& db) {
  auto statement =
      db.prepare("SELECT application_id, started_at, ended_at, duration_seconds FROM activity_sessions ORDER BY id");
  std::vector<Row> rows;
  while (statement->step().value()) {
    rows.push_back({statement->column_int64(0), statement->column_int64(1), statement->column_int64(2),
                    statement->column_int64(3)});
  }
  return rows;
}

constexpr auto kLastDay = std::chrono::year{2024} / 6 / 16;  // a Sunday

class DemoData : public ::testing::Test {
 protected:
  // Declared before db, so it is destroyed after it and the connection is gone before its
  // directory object.
  TempDir tmp;
  Connection db = open_or_die(tmp.path());
};

TEST_F(DemoData, SameSeedGivesSameRowsAndAnotherSeedOthers) {
  const testing::DemoDataOptions options{.last_day = kLastDay, .days = 3, .seed = 11};
  ASSERT_TRUE(testing::generate_demo_data(db, options));
  TempDir other_dir;
  Connection same = open_or_die(other_dir.path() / "same");
  Connection other = open_or_die(other_dir.path() / "other");
  ASSERT_TRUE(testing::generate_demo_data(same, options));
  ASSERT_TRUE(testing::generate_demo_data(other, {.last_day = kLastDay, .days = 3, .seed = 12}));

  // The rows include application ids, so equality also needs both runs to number their
  // applications alike.
  EXPECT_EQ(all_sessions(db), all_sessions(same));
  EXPECT_NE(all_sessions(db), all_sessions(other));
}

TEST_F(DemoData, RowsAreValidOrderedAndPlausible) {
  const auto stats = testing::generate_demo_data(db, {.last_day = kLastDay, .days = 14, .seed = 3}).value();
  const std::vector<Row> rows = all_sessions(db);
  ASSERT_EQ(static_cast<std::int64_t>(rows.size()), stats.sessions_added);
  // The tolerance allows the average to be off by 40 sessions a day, 560 over the two weeks.
  EXPECT_NEAR(static_cast<double>(rows.size()), 14.0 * testing::kHeavySessionsPerDay, 14.0 * 40);

  // Holds 15 midnights for 14 days; the first one is the start of 3 June.
  const std::vector<std::int64_t> bounds = testing::local_day_bounds(kLastDay, 14);
  std::int64_t daytime_ms = 0;
  std::int64_t total_ms = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    ASSERT_GT(row.end, row.start);
    ASSERT_EQ(row.duration, (row.end - row.start) / 1000);
    if (i > 0) {
      ASSERT_GE(row.start, rows[i - 1].end) << "sessions overlap";
    }
    ASSERT_GE(row.start, bounds.front());
    total_ms += row.end - row.start;
    const int hour = local_hour(row.start);
    // A session counts whole by the hour it starts in, so one that begins at 22:59 is all daytime.
    if (hour >= 8 && hour < 23) daytime_ms += row.end - row.start;
  }
  EXPECT_GT(daytime_ms, total_ms * 9 / 10) << "use should fall into waking hours";
  EXPECT_GT(total_ms / 14, 5 * kHour) << "a heavy user spends most of a working day at the computer";

  const auto apps = list_applications(db).value();
  EXPECT_EQ(static_cast<std::int64_t>(apps.size()), stats.applications_added);
  EXPECT_GT(apps.size(), 60U);
  EXPECT_LE(apps.size(), 150U);
  std::set<std::string> categories;
  for (const auto& app : apps) {
    categories.insert(app.category);
    EXPECT_TRUE(is_category_name(app.category)) << app.category;
  }
  EXPECT_TRUE(categories.contains("Development"));
  EXPECT_TRUE(categories.contains("Browsing"));
  EXPECT_TRUE(categories.contains("Communication"));
  EXPECT_TRUE(categories.contains("Other"));
}

TEST_F(DemoData, StopsAtTheGivenInstantAndReusesApplications) {
  const std::int64_t noon = testing::local_time_ms(kLastDay, 12 * 60);
  const auto first = testing::generate_demo_data(
      db, {.last_day = kLastDay, .days = 2, .sessions_per_day = testing::kLightSessionsPerDay, .seed = 5,
           .not_after_ms = noon});
  ASSERT_TRUE(first);
  for (const Row& row : all_sessions(db)) ASSERT_LE(row.end, noon);

  const auto later = std::chrono::year_month_day{std::chrono::sys_days{kLastDay} + std::chrono::days{7}};
  // Runs on the same database a week later, so applications from the first run already exist.
  const auto second = testing::generate_demo_data(db, {.last_day = later, .days = 2, .seed = 5});
  ASSERT_TRUE(second);
  EXPECT_GT(second->sessions_added, 0);
  // The table must hold just the sum of both counts. A reused application that was reported as
  // added again would make the sum too large.
  EXPECT_EQ(static_cast<std::int64_t>(list_applications(db).value().size()),
            first->applications_added + second->applications_added);
}

// Seeded at any hour, today already shows use, ending where the seeding stopped.
TEST_F(DemoData, TodayHoldsSessionsUpToTheSeedingWhateverTheHour) {
  const auto monday = std::chrono::year_month_day{std::chrono::sys_days{kLastDay} + std::chrono::days{1}};
  // Late in the evening the day's work may have ended hours before.
  const struct {
    int minute;
    bool ends_near;
  } cases[] = {{5, true}, {30, true}, {3 * 60, true}, {6 * 60 + 59, true}, {15 * 60, true}, {23 * 60 + 50, false}};
  // Each case gets its own database, so sessions from an earlier cut cannot count towards a later
  // one.
  for (const auto& c : cases) {
    const int minute = c.minute;
    SCOPED_TRACE(minute);
    TempDir dir;
    Connection db_today = open_or_die(dir.path());
    Connection* fresh = &db_today;
    const std::int64_t cut = testing::local_time_ms(monday, minute);
    ASSERT_TRUE(testing::generate_demo_data(
        *fresh, {.last_day = monday, .days = 3, .sessions_per_day = testing::kLightSessionsPerDay, .seed = 9,
                 .not_after_ms = cut}));
    const std::int64_t midnight = testing::local_time_ms(monday, 0);
    std::int64_t today = 0;
    std::int64_t last_end = 0;
    for (const Row& row : all_sessions(*fresh)) {
      ASSERT_LE(row.end, cut);
      // A session that began before midnight adds nothing here, even if it runs into today.
      if (row.start >= midnight) today += row.end - row.start;
      last_end = std::max(last_end, row.end);
    }
    // Asks for a quarter of the time since midnight, with that time capped at one hour: more than
    // 75 seconds at 00:05, and more than 15 minutes from 01:00 on.
    EXPECT_GT(today, std::min<std::int64_t>(cut - midnight, kHour) / 4);
    if (c.ends_near) {
      // For the cut at 00:05 this bound lies at 23:55 of the day before, so the check above is the
      // one that demands use today.
      EXPECT_GT(last_end, cut - 10 * 60'000);
    }
  }
}

TEST(LocalDays, BoundsAreConsecutiveLocalMidnights) {
  // The two days are 30 and 31 March; the clocks go forward on the second, which leaves it 23
  // hours.
  const auto bounds = testing::local_day_bounds(std::chrono::year{2024} / 3 / 31, 2);
  ASSERT_EQ(bounds.size(), 3U);
  EXPECT_EQ(bounds[1] - bounds[0], 24 * kHour);
  EXPECT_EQ(bounds[2] - bounds[1], 23 * kHour);
  EXPECT_EQ(local_hour(bounds[2]), 0);
  // A bound belongs to the day it starts: one millisecond earlier is still 31 March.
  EXPECT_EQ(testing::local_day_of(bounds[2] - 1), std::chrono::year{2024} / 3 / 31);
  EXPECT_EQ(testing::local_day_of(bounds[2]), std::chrono::year{2024} / 4 / 1);
}

}  // namespace
}  // namespace hourloom
