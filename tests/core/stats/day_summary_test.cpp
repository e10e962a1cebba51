/*
 * Checks summarize_day and hour_bucket_count on hand-written sessions, without a database, and
 * then the JSON text of the result. Tests place their sessions with at(), which counts elapsed
 * time from one fixed window start, and mostly summarize them through day(), which supplies a
 * shared application index. The expected numbers follow one rule: milliseconds are added up first
 * and cut to whole seconds once for each reported value, so parts need not add up to their total.
 */
#include "core/stats/day_summary.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stats_test_support.hpp"

namespace hourloom {
namespace {

using namespace stats_test;

// An arbitrary window start; nothing here depends on it being a midnight.
constexpr std::int64_t kFrom = 1'718'661'600'000;
// A plain day of 24 elapsed hours; tests of 23-hour and 25-hour windows pass their own length.
constexpr std::int64_t kDay = 24 * kHour;

std::int64_t at(std::int64_t hours, std::int64_t minutes = 0, std::int64_t ms = 0) {
  return kFrom + hours * kHour + minutes * kMinute + ms;
}

// Built on first use and then shared, so the returned reference stays valid. Only ids 1 to 3 are
// registered; tests use 77 as an id that is not.
const AppIndex& apps() {
  static const AppIndex index = index_of({{1, "Editor", "Development"}, {2, "Browser", "Browsing"}, {3, "Chat", "Communication"}});
  return index;
}

DaySummary day(const std::vector<ClippedSession>& sessions, std::int64_t to = kFrom + kDay) {
  return summarize_day(kFrom, to, sessions, apps());
}

TEST(SummarizeDay, EmptyWindowHasZeroBucketsAndNoStretch) {
  const DaySummary summary = day({});
  EXPECT_EQ(summary.total_seconds, 0);
  EXPECT_EQ(summary.switches, 0);
  EXPECT_FALSE(summary.longest.has_value());
  EXPECT_TRUE(summary.apps.empty());
  EXPECT_TRUE(summary.timeline.empty());
  EXPECT_EQ(summary.hourly, std::vector<std::int64_t>(24, 0));
}

TEST(SummarizeDay, BucketCountIsTheWindowRoundedUpToWholeHours) {
  struct Case {
    std::int64_t length_ms;
    std::size_t buckets;
  };
  const Case cases[] = {
      {24 * kHour, 24}, {23 * kHour, 23}, {25 * kHour, 25}, {90 * kMinute, 2}, {kHour, 1}, {kHour + 1, 2}, {1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length_ms);
    EXPECT_EQ(day({}, kFrom + c.length_ms).hourly.size(), c.buckets);
  }
  // An empty or reversed window must give 0; a negative length must not turn into a huge unsigned
  // count.
  EXPECT_EQ(hour_bucket_count(kFrom, kFrom), 0U);
  EXPECT_EQ(hour_bucket_count(kFrom, kFrom - 1), 0U);
}

TEST(SummarizeDay, SessionsAreSplitAtElapsedHourBoundaries) {
  struct Case {
    const char* what;
    std::int64_t window_ms;
    ClippedSession session;
    std::vector<std::pair<std::size_t, std::int64_t>> buckets;  // bucket, seconds; every other bucket is 0
  };
  // In the first case 01:10 to 02:00 puts 50 minutes (3000 s) into bucket 1, and the remaining 20
  // minutes (1200 s) go into bucket 2.
  const Case cases[] = {
      {"01:10 to 02:20", kDay, {1, at(1, 10), at(2, 20)}, {{1, 3000}, {2, 1200}}},
      {"exactly one hour on the boundaries", kDay, {1, at(5), at(6)}, {{5, 3600}}},
      {"three hours and a bit", kDay, {1, at(3, 59), at(7, 1)}, {{3, 60}, {4, 3600}, {5, 3600}, {6, 3600}, {7, 60}}},
      {"last hour of a 23-hour window", 23 * kHour, {1, at(22, 30), at(23)}, {{22, 1800}}},
      {"short last bucket of a 90-minute window", 90 * kMinute, {1, at(0, 20), at(1, 30)}, {{0, 2400}, {1, 1800}}},
      {"whole 25-hour window", 25 * kHour, {1, at(0), at(25)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DaySummary summary = day({c.session}, kFrom + c.window_ms);
    std::vector<std::int64_t> expected(hour_bucket_count(kFrom, kFrom + c.window_ms), 0);
    // An empty bucket list stands for every hour being full, which saves writing out 25 entries.
    if (c.buckets.empty()) std::fill(expected.begin(), expected.end(), 3600);
    for (const auto& [bucket, seconds] : c.buckets) expected[bucket] = seconds;
    EXPECT_EQ(summary.hourly, expected);
  }
}

TEST(SummarizeDay, TimelineMergesOnlyTheLastEntryWithinTwoSeconds) {
  struct Case {
    const char* what;
    std::vector<ClippedSession> sessions;
    std::vector<TimelineEntry> timeline;
  };
  // The limit is inclusive: a gap of 2000 ms merges and 2001 ms does not. A session is compared
  // with the last entry alone, so any other application in between keeps two stretches apart,
  // however short it is.
  const Case cases[] = {
      {"gap of 2000 ms merges",
       {{1, at(9), at(9, 10)}, {1, at(9, 10, 2000), at(9, 20)}},
       {{1, at(9), at(9, 20)}}},
      {"gap of 2001 ms does not",
       {{1, at(9), at(9, 10)}, {1, at(9, 10, 2001), at(9, 20)}},
       {{1, at(9), at(9, 10)}, {1, at(9, 10, 2001), at(9, 20)}}},
      {"overlap merges and keeps the later end",
       {{1, at(9), at(9, 30)}, {1, at(9, 10), at(9, 20)}},
       {{1, at(9), at(9, 30)}}},
      {"A-B-A is three entries",
       {{1, at(9), at(9, 10)}, {2, at(9, 10), at(9, 11)}, {1, at(9, 11), at(9, 20)}},
       {{1, at(9), at(9, 10)}, {2, at(9, 10), at(9, 11)}, {1, at(9, 11), at(9, 20)}}},
      {"a short other stretch in between still separates",
       {{1, at(9), at(9, 10)}, {2, at(9, 10), at(9, 10, 500)}, {1, at(9, 10, 1000), at(9, 20)}},
       {{1, at(9), at(9, 10)}, {2, at(9, 10), at(9, 10, 500)}, {1, at(9, 10, 1000), at(9, 20)}}},
      {"zero-length session extends the last entry",
       {{1, at(9), at(9, 10)}, {1, at(9, 10, 1500), at(9, 10, 1500)}},
       {{1, at(9), at(9, 10, 1500)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DaySummary summary = day(c.sessions);
    EXPECT_EQ(summary.timeline, c.timeline);
    // Entries minus one holds because every case has at least one entry. An empty day reports 0
    // switches, not -1.
    EXPECT_EQ(summary.switches, static_cast<std::int64_t>(c.timeline.size()) - 1);
  }
}

TEST(SummarizeDay, SessionsCountStoredRowsNotMergedStretches) {
  const DaySummary summary = day({{1, at(9), at(9, 10)}, {1, at(9, 10, 2000), at(9, 20)}});
  ASSERT_EQ(summary.apps.size(), 1U);
  EXPECT_EQ(summary.apps[0].sessions, 2);
  // The timeline bridges the 2-second gap, but the time does not include it: 600 s plus 598 s make
  // 1198.
  EXPECT_EQ(summary.apps[0].seconds, 20 * 60 - 2);
  EXPECT_EQ(summary.switches, 0);
}

TEST(SummarizeDay, LongestStretchPrefersTheLaterOfEqualLengths) {
  // The first two sessions both last 1800 s, and the one starting at 10:00 must win.
  const DaySummary summary = day({{1, at(9), at(9, 30)}, {2, at(10), at(10, 30)}, {3, at(11), at(11, 10)}});
  ASSERT_TRUE(summary.longest.has_value());
  EXPECT_EQ(*summary.longest, (LongestStretch{2, "Browser", 1800, at(10)}));
}

TEST(SummarizeDay, LongestStretchIsMeasuredOnMergedEntries) {
  // Two rows of 20 minutes merged into 40 beat one row of 30.
  const DaySummary summary =
      day({{1, at(9), at(9, 20)}, {1, at(9, 20, 1000), at(9, 40, 1000)}, {2, at(10), at(10, 30)}});
  // The stretch runs from 09:00:00 to 09:40:01, so its 2401 s include the one-second gap between
  // the two rows, which themselves hold 2400.
  EXPECT_EQ(*summary.longest, (LongestStretch{1, "Editor", 2401, at(9)}));
}

TEST(SummarizeDay, ZeroLengthSessionListsItsApplicationAtOnce) {
  // The second session starts and ends at 09:05. It adds no time but still opens a timeline entry,
  // counts as a session and causes a switch.
  const DaySummary summary = day({{2, at(9), at(9, 5)}, {1, at(9, 5), at(9, 5)}});
  ASSERT_EQ(summary.apps.size(), 2U);
  EXPECT_EQ(summary.apps[1], (AppTotal{1, "Editor", "Development", 0, 1}));
  EXPECT_EQ(summary.timeline.back(), (TimelineEntry{1, at(9, 5), at(9, 5)}));
  EXPECT_EQ(summary.switches, 1);
}

TEST(SummarizeDay, UnknownApplicationIdsFallBackToUnknownAndOther) {
  const DaySummary summary = day({{77, at(9), at(9, 30)}, {1, at(10), at(10, 10)}, {77, at(11), at(11, 1)}});
  ASSERT_EQ(summary.apps.size(), 2U);
  // Both sessions of id 77 are added under that id, 1800 s plus 60 s, even though it has no
  // registered name.
  EXPECT_EQ(summary.apps[0], (AppTotal{77, "Unknown", "Other", 1860, 2}));
  EXPECT_EQ(*summary.longest, (LongestStretch{77, "Unknown", 1800, at(9)}));
}

TEST(SummarizeDay, EveryReportedValueIsTruncatedOnItsOwn) {
  // Three far-apart sessions of 1400 ms: 4.2 s overall, but only 1.4 s in each hour.
  const DaySummary three = day({{1, at(1), at(1, 0, 1400)}, {1, at(5), at(5, 0, 1400)}, {1, at(9), at(9, 0, 1400)}});
  // 4200 ms give 4 here, while the three hour buckets of 1400 ms give 1 each and so add up to 3.
  EXPECT_EQ(three.total_seconds, 4);
  EXPECT_EQ(three.apps.at(0).seconds, 4);
  EXPECT_EQ(three.apps.at(0).sessions, 3);
  EXPECT_EQ(three.hourly[1], 1);
  EXPECT_EQ(three.hourly[5], 1);
  EXPECT_EQ(three.hourly[9], 1);

  // Two applications of 1.5 s each: 3 s in total, 1 s each.
  const DaySummary two = day({{1, at(9), at(9, 0, 1500)}, {2, at(9, 0, 1500), at(9, 0, 3000)}});
  EXPECT_EQ(two.total_seconds, 3);
  EXPECT_EQ(two.apps.at(0).seconds, 1);
  EXPECT_EQ(two.apps.at(1).seconds, 1);
  EXPECT_EQ(two.hourly[9], 3);
}

TEST(SummarizeDay, AppsAreRankedBySecondsThenByNameBytes) {
  const AppIndex index = index_of({{1, "calibre", "Other"}, {2, "Zoom", "Communication"}, {3, "Excel", "Productivity"},
                                   {4, "Word", "Productivity"}});
  // Zoom and calibre share 10 whole seconds (400 ms apart); Excel has more, Word less.
  const DaySummary summary = summarize_day(kFrom, kFrom + kDay,
                                           {{1, at(1), at(1, 0, 10'900)},
                                            {2, at(2), at(2, 0, 10'500)},
                                            {3, at(3), at(3, 0, 11'000)},
                                            {4, at(4), at(4, 0, 9'999)}},
                                           index);
  std::vector<std::string> names;
  for (const AppTotal& app : summary.apps) names.push_back(app.name);
  // 10'900 ms and 10'500 ms both count as 10 s, so the name decides, and byte order puts the
  // capital Z before the small c. Ranking by milliseconds would put calibre first.
  EXPECT_EQ(names, (std::vector<std::string>{"Excel", "Zoom", "calibre", "Word"}));
}

TEST(SummarizeDay, SessionTouchingTheWindowEdgesIsCounted) {
  // As the window query hands them over: clipped to the window on both sides.
  const DaySummary summary = day({{1, kFrom, at(0, 30)}, {2, at(23, 30), kFrom + kDay}});
  EXPECT_EQ(summary.total_seconds, 3600);
  EXPECT_EQ(summary.hourly.front(), 1800);
  EXPECT_EQ(summary.hourly.back(), 1800);
}

TEST(DaySummaryJson, KeysComeInTheirFixedOrderAsIntegers) {
  // The window is 1 ms longer than two hours, which adds a third, empty hour bucket. The sessions
  // of 1500 ms and 2500 ms make 4 s in total but are listed as 1 s and 2 s.
  const DaySummary summary =
      day({{1, at(1), at(1, 0, 1500)}, {77, at(1, 0, 1500), at(1, 0, 4000)}}, kFrom + 2 * kHour + 1);
  const std::string expected =
      R"({"from":1718661600000,"to":1718668800001,"totalSeconds":4,"switches":1,)"
      R"("longest":{"appId":77,"name":"Unknown","seconds":2,"start":1718665201500},)"
      R"("apps":[{"appId":77,"name":"Unknown","category":"Other","seconds":2,"sessions":1},)"
      R"({"appId":1,"name":"Editor","category":"Development","seconds":1,"sessions":1}],)"
      R"("hourly":[0,4,0],)"
      R"("timeline":[{"appId":1,"start":1718665200000,"end":1718665201500},)"
      R"({"appId":77,"start":1718665201500,"end":1718665204000}]})";
  // ordered_json keeps keys in the order they were inserted; the plain json type would sort them
  // by name and fail this comparison.
  EXPECT_EQ(nlohmann::ordered_json(summary).dump(), expected);
}

TEST(DaySummaryJson, EmptyDayHasNullLongestAndEmptyArrays) {
  const std::string expected =
      R"({"from":1718661600000,"to":1718665200000,"totalSeconds":0,"switches":0,"longest":null,)"
      R"("apps":[],"hourly":[0],"timeline":[]})";
  EXPECT_EQ(nlohmann::ordered_json(day({}, kFrom + kHour)).dump(), expected);
}

}  // namespace
}  // namespace hourloom
