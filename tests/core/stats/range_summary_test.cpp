/*
 * Checks how day windows add up to a range, first on summaries built in memory and then on
 * sessions stored in a database. Windows are given as a list of instants in which each end is the
 * next start, so n + 1 bounds make n windows. Seconds are truncated within each window and then
 * added, which is why several expected sums are smaller than the recorded time. Two tests send the
 * same sessions down separate routes, through finished day summaries and through the streaming
 * builder or queries, and require equal answers.
 */
#include "core/stats/range_summary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "core/stats/window_totals.hpp"
#include "stats_test_support.hpp"
#include "headless/temp_dir.hpp"

namespace hourloom {
namespace {

using namespace stats_test;
using testing::TempDir;

// Flattens to "name:seconds", so one comparison covers both values and order, and a failure prints
// readable text.
std::vector<std::string> category_list(const std::vector<CategoryTotal>& categories) {
  std::vector<std::string> out;
  for (const CategoryTotal& c : categories) out.push_back(c.name + ":" + std::to_string(c.seconds));
  return out;
}

// Gives "name:seconds/sessions". The id and category are left out, so tests that care about those
// check them separately.
std::vector<std::string> app_list(const std::vector<AppTotal>& apps) {
  std::vector<std::string> out;
  for (const AppTotal& a : apps) {
    out.push_back(a.name + ":" + std::to_string(a.seconds) + "/" + std::to_string(a.sessions));
  }
  return out;
}

// Two summer days; the hours are elapsed hours from each day's start.
class RangeOfDays : public ::testing::Test {
 protected:
  // Real local midnights, so in these tests an elapsed hour of the day is also the local hour.
  // day3 serves first as the end of the second day.
  const std::int64_t day1 = midnight(2024, 6, 10);
  const std::int64_t day2 = midnight(2024, 6, 11);
  const std::int64_t day3 = midnight(2024, 6, 12);
  const AppIndex index = index_of({{1, "Arc", "Browsing"},
                                   {2, "Brave", "Browsing"},
                                   {3, "Slack", "Communication"},
                                   {4, "Figma", "Design"},
                                   {5, "Code", "Development"}});

  DaySummary summary(std::int64_t from, std::int64_t to, const std::vector<ClippedSession>& sessions) const {
    return summarize_day(from, to, sessions, index);
  }
};

TEST_F(RangeOfDays, CategoriesAndAppsAddUpOverWindows) {
  const std::vector<DaySummary> days = {
      summary(day1, day2,
              {{1, day1 + 9 * kHour, day1 + 9 * kHour + 100'000},
               {2, day1 + 10 * kHour, day1 + 10 * kHour + 50'000},
               {3, day1 + 11 * kHour, day1 + 11 * kHour + 30'000},
               {4, day1 + 12 * kHour, day1 + 12 * kHour + 30'000}}),
      summary(day2, day3, {{1, day2 + 9 * kHour, day2 + 9 * kHour + 20'000}, {5, day2 + 10 * kHour, day2 + 10 * kHour + 200'000}}),
  };
  const RangeSummary range = summarize_range(days);

  // The first day holds 100 + 50 + 30 + 30 = 210 s and the second 20 + 200 = 220 s.
  EXPECT_EQ(range.total_seconds, 430);
  EXPECT_EQ(range.active_days, 2);
  ASSERT_EQ(range.days.size(), 2U);
  EXPECT_EQ(range.days[0].from, day1);
  EXPECT_EQ(range.days[0].total_seconds, 210);
  EXPECT_EQ(category_list(range.days[0].categories),
            (std::vector<std::string>{"Browsing:150", "Communication:30", "Design:30"}));
  // Within a day, categories are sorted by name, so Browsing with 20 s precedes Development with
  // 200 s. Over the range they are ranked by seconds, as the next check shows.
  EXPECT_EQ(category_list(range.days[1].categories), (std::vector<std::string>{"Browsing:20", "Development:200"}));
  // Equal seconds go by name: "Communication" before "Design", "Figma" before "Slack".
  EXPECT_EQ(category_list(range.categories),
            (std::vector<std::string>{"Development:200", "Browsing:170", "Communication:30", "Design:30"}));
  // Arc has 100 s on the first day and 20 s on the second, so both its seconds and its session
  // counts are added across days.
  EXPECT_EQ(app_list(range.apps),
            (std::vector<std::string>{"Code:200/1", "Arc:120/2", "Brave:50/1", "Figma:30/1", "Slack:30/1"}));
  // The hours add up to the total because every session here lasts whole seconds; truncated
  // fractions would make them differ.
  EXPECT_EQ(std::accumulate(range.hour_of_day.begin(), range.hour_of_day.end(), std::int64_t{0}), 430);
}

TEST_F(RangeOfDays, CategoryValuesComeFromTruncatedApplicationSeconds) {
  const RangeSummary range = summarize_range(std::vector<DaySummary>{
      summary(day1, day2, {{1, day1 + kHour, day1 + kHour + 1'500}, {2, day1 + kHour + 1'500, day1 + kHour + 3'000}})});
  // The day has 3000 ms, so its total is 3. Arc and Brave have 1500 ms each, count 1 s each, and
  // give their category 2.
  EXPECT_EQ(range.total_seconds, 3);
  EXPECT_EQ(category_list(range.days[0].categories), (std::vector<std::string>{"Browsing:2"}));
  EXPECT_EQ(category_list(range.categories), (std::vector<std::string>{"Browsing:2"}));
}

// A recategorised application counts under each day's category, and the range
// lists it under the category it had first.
TEST_F(RangeOfDays, AnApplicationWhoseCategoryChangesCountsUnderEachDaysCategory) {
  DaySummary first = summary(day1, day2, {{1, day1 + kHour, day1 + kHour + 40'000}});
  DaySummary second = summary(day2, day3, {{1, day2 + kHour, day2 + kHour + 10'000}, {3, day2 + 2 * kHour, day2 + 2 * kHour + 5'000}});
  // Changes the finished summary, as if the registry had been edited between the two days. With 10
  // s against 5 s, Arc ranks first, so index 0 is Arc.
  second.apps[0].category = "Communication";
  const RangeSummary range = summarize_range(std::vector<DaySummary>{first, second});
  EXPECT_EQ(category_list(range.days[0].categories), (std::vector<std::string>{"Browsing:40"}));
  EXPECT_EQ(category_list(range.days[1].categories), (std::vector<std::string>{"Communication:15"}));
  EXPECT_EQ(category_list(range.categories), (std::vector<std::string>{"Browsing:40", "Communication:15"}));
  ASSERT_EQ(range.apps.size(), 2U);
  // Arc keeps its first category in this list although 10 of its 50 seconds were counted under
  // Communication above.
  EXPECT_EQ(range.apps[0].category, "Browsing");
}

TEST_F(RangeOfDays, JsonKeysComeInTheirFixedOrder) {
  // The second day is empty. It must still appear in the list with an empty categories object,
  // while activeDays counts the first day alone.
  const RangeSummary range = summarize_range(std::vector<DaySummary>{
      summary(day1, day2, {{5, day1 + 9 * kHour, day1 + 9 * kHour + 61'000}, {3, day1 + 10 * kHour, day1 + 10 * kHour + 5'000}}),
      summary(day2, day3, {})});
  // A day's categories form an object keyed by name, whereas the range's are an array because
  // their rank matters. The 61 s and 5 s stand at positions 9 and 10 of hourOfDay, the hours in
  // which the sessions started.
  std::string expected = R"({"totalSeconds":66,"activeDays":1,"days":[)"
                         R"({"from":)" + std::to_string(day1) + R"(,"totalSeconds":66,"categories":{"Communication":5,"Development":61}},)"
                         R"({"from":)" + std::to_string(day2) + R"(,"totalSeconds":0,"categories":{}}],)"
                         R"("categories":[{"name":"Development","seconds":61},{"name":"Communication","seconds":5}],)"
                         R"("apps":[{"appId":5,"name":"Code","category":"Development","seconds":61,"sessions":1},)"
                         R"({"appId":3,"name":"Slack","category":"Communication","seconds":5,"sessions":1}],)"
                         R"("hourOfDay":[0,0,0,0,0,0,0,0,0,61,5,0,0,0,0,0,0,0,0,0,0,0,0,0]})";
  EXPECT_EQ(nlohmann::ordered_json(range).dump(), expected);
}

// A range reading its windows straight into the range must answer as the
// day summaries do, down to the order of equal names and times (which follows
// the order applications first rank in), with the registry changing between
// days: a recategorised application and one whose registry row went away.
TEST_F(RangeOfDays, WindowsAddedStraightFromTheirSessionsAnswerAsTheirDaySummaries) {
  // Ids 1 and 2 share a name and category on purpose: at equal seconds, nothing but their first
  // ranking can decide their order.
  const AppIndex before = index_of({{1, "Notes", "Writing"},
                                    {2, "Notes", "Writing"},
                                    {3, "Code", "Development"},
                                    {4, "Zoom", "Calls"},
                                    {5, "calibre", "Reading"},
                                    {6, "Arc", "Browsing"}});
  const AppIndex after = index_of({{1, "Notes", "Writing"},
                                   {2, "Notes", "Writing"},
                                   {3, "Code", "Tools"},
                                   {4, "Zoom", "Calls"},
                                   {6, "Arc", "Browsing"}});
  struct Day {
    // Points at one of the two indexes above; the loop compares this address to choose the
    // matching builder.
    const AppIndex* apps;
    std::vector<ClippedSession> sessions;
  };
  // Adding 24 hours gives the next midnight here because no clock change falls in these June days.
  const std::int64_t day4 = day3 + 24 * kHour, day5 = day4 + 24 * kHour;
  const std::vector<std::int64_t> bounds{day1, day2, day3, day4, day5};
  // Enough unknown applications of equal times for the sort to leave its
  // small-input order, where equal ranks could keep the order they came in.
  std::vector<ClippedSession> crowd;
  // Ids 100 to 139 run for 1, 2 or 3 seconds in turn, each starting a minute after the last, so
  // they do not overlap. That makes 14 of one second and 13 each of two and three, 79 seconds in
  // all.
  for (std::int64_t i = 0; i < 40; ++i)
    crowd.push_back({100 + i, day4 + 10 * kHour + i * kMinute, day4 + 10 * kHour + i * kMinute + (i % 3 + 1) * 1'000});
  std::vector<Day> days{
      {&before,
       {{2, day1 + kHour, day1 + kHour + 1'500},             // two "Notes" of one second, 2 first
        {1, day1 + 2 * kHour, day1 + 2 * kHour + 1'999},
        {99, day1 + 3 * kHour, day1 + 3 * kHour + 3'000},    // two unknown ids of three seconds
        {98, day1 + 4 * kHour, day1 + 4 * kHour + 3'500},
        {3, day1 + 5 * kHour + 30 * kMinute, day1 + 7 * kHour},  // across hour boundaries
        {5, day1 + 8 * kHour, day1 + 8 * kHour + 60'000},    // "Zoom" before "calibre" at equal time
        {4, day1 + 9 * kHour, day1 + 9 * kHour + 60'400},
        {3, day1 + 23 * kHour, day2}}},                      // up to midnight
      {&after,
       {{3, day2, day2 + 2 * kHour},                         // on from midnight, under its new category
        {5, day2 + 3 * kHour, day2 + 3 * kHour + 1'000},     // no longer in the registry
        {97, day2 + 4 * kHour, day2 + 4 * kHour + 1'000},
        {1, day2 + 5 * kHour, day2 + 5 * kHour + 500}}},     // under a second
      {&before, {}},
      {&before,
       {{6, day4 + kHour, day4 + kHour + 1'000},             // new beside known ones
        {2, day4 + 2 * kHour, day4 + 2 * kHour + 1'000},
        {4, day4 + 3 * kHour, day4 + 3 * kHour + 2'000}}},
  };
  // The crowd starts at 10:00, after the day's other sessions, so the combined list stays in start
  // order.
  days.back().sessions.insert(days.back().sessions.end(), crowd.begin(), crowd.end());

  RangeSummaryBuilder from_summaries;
  RangeSummaryBuilder from_windows;
  // Each builder is tied to one index and reused for every day that has it. The first serves days
  // one, three and four, so anything left over from an earlier window would show up as a
  // difference.
  auto read_before = DaySummaryBuilder::totals_only(before);
  auto read_after = DaySummaryBuilder::totals_only(after);
  for (std::size_t k = 0; k < days.size(); ++k) {
    from_summaries.add(summarize_day(bounds[k], bounds[k + 1], days[k].sessions, *days[k].apps));
    DaySummaryBuilder& window = days[k].apps == &before ? read_before : read_after;
    // Restart comes before the sessions of each window, and the range must take the window's
    // totals before the next restart.
    window.restart(bounds[k], bounds[k + 1]);
    for (const ClippedSession& session : days[k].sessions) window.add(session);
    from_windows.add(window);
  }
  // finish() is called on an rvalue, so each builder is used up here and must not be added to
  // afterwards.
  const RangeSummary expected = std::move(from_summaries).finish();
  const RangeSummary range = std::move(from_windows).finish();
  EXPECT_EQ(range, expected);
  EXPECT_EQ(nlohmann::ordered_json(range).dump(), nlohmann::ordered_json(expected).dump());
  // The fixture holds what it means to: equal names and times, and both categories of Code.
  EXPECT_EQ(std::ranges::count(app_list(range.apps), "Unknown:3/1"), 15);
  // Code has 5400 + 3600 s as Development and 7200 s as Tools. Other takes 79 s from the crowd, 6
  // s from ids 99 and 98, and 1 s each from id 97 and from id 5 once it has left the registry.
  // Writing gets 3 s, since the 500 ms session adds nothing.
  EXPECT_EQ(category_list(range.categories),
            (std::vector<std::string>{"Development:9000", "Tools:7200", "Other:87", "Calls:62", "Reading:60",
                                      "Writing:3", "Browsing:1"}));
}

// Against a real database file, as the commands call it.
class RangeInDatabase : public ::testing::Test {
 protected:
  // Must stay above db, so that the connection is destroyed first.
  TempDir tmp;
  Connection db = open_or_die(tmp.path());
};

TEST_F(RangeInDatabase, NothingRecordedGivesEmptyDaysAndZeros) {
  const std::vector<std::int64_t> bounds = {midnight(2024, 6, 10), midnight(2024, 6, 11), midnight(2024, 6, 12)};
  const RangeSummary range = summarize_range(db, bounds).value();
  EXPECT_EQ(range.total_seconds, 0);
  EXPECT_EQ(range.active_days, 0);
  ASSERT_EQ(range.days.size(), 2U);
  // A window without sessions still gets its entry, with its start and no categories.
  EXPECT_EQ(range.days[1], (DayTotals{bounds[1], 0, {}}));
  EXPECT_TRUE(range.categories.empty());
  EXPECT_TRUE(range.apps.empty());
  EXPECT_EQ(range.hour_of_day, (std::array<std::int64_t, 24>{}));
  // A JSON value that nothing was put into would be dumped as null, so the empty object is checked
  // by its text.
  EXPECT_EQ(nlohmann::ordered_json(range)["days"][0]["categories"].dump(), "{}");
  EXPECT_EQ(window_totals(db, bounds).value(), (std::vector<std::int64_t>{0, 0}));
}

TEST_F(RangeInDatabase, SubSecondDayIsNotActiveButListsItsApplication) {
  const std::int64_t app = add_app(db, "Spotify", "Entertainment");
  const std::vector<std::int64_t> bounds = {midnight(2024, 6, 10), midnight(2024, 6, 11), midnight(2024, 6, 12)};
  // 900 ms truncate to 0 s. The session still exists, so its application and category are listed
  // with 0, but the day does not count as active.
  add_session(db, app, bounds[1] + 20 * kHour, bounds[1] + 20 * kHour + 900);

  const RangeSummary range = summarize_range(db, bounds).value();
  EXPECT_EQ(range.total_seconds, 0);
  EXPECT_EQ(range.active_days, 0);
  EXPECT_EQ(app_list(range.apps), (std::vector<std::string>{"Spotify:0/1"}));
  EXPECT_EQ(category_list(range.categories), (std::vector<std::string>{"Entertainment:0"}));
  EXPECT_TRUE(range.days[0].categories.empty());
  EXPECT_EQ(category_list(range.days[1].categories), (std::vector<std::string>{"Entertainment:0"}));
}

TEST_F(RangeInDatabase, SessionAcrossMidnightCountsInBothWindows) {
  const std::int64_t app = add_app(db, "Code", "Development");
  const std::vector<std::int64_t> bounds = {midnight(2024, 6, 10), midnight(2024, 6, 11), midnight(2024, 6, 12)};
  // One stored row, which each window sees clipped to its own part of one hour.
  add_session(db, app, bounds[1] - kHour, bounds[1] + kHour);  // 23:00 to 01:00 local

  const RangeSummary range = summarize_range(db, bounds).value();
  EXPECT_EQ(range.days[0].total_seconds, 3600);
  EXPECT_EQ(range.days[1].total_seconds, 3600);
  EXPECT_EQ(range.active_days, 2);
  // The single row counts once in each window, so the range reports two sessions.
  EXPECT_EQ(app_list(range.apps), (std::vector<std::string>{"Code:7200/2"}));
  EXPECT_EQ(range.hour_of_day[23], 3600);
  EXPECT_EQ(range.hour_of_day[0], 3600);
  EXPECT_EQ(window_totals(db, bounds).value(), (std::vector<std::int64_t>{3600, 3600}));

  const DaySummary second = day_summary(db, bounds[1], bounds[2]).value();
  EXPECT_EQ(second.apps.at(0).sessions, 1);
  // The entry starts at midnight, not at the stored 23:00, because the timeline shows the clipped
  // session.
  EXPECT_EQ(second.timeline, (std::vector<TimelineEntry>{{app, bounds[1], bounds[1] + kHour}}));
  EXPECT_EQ(second.hourly[0], 3600);
}

TEST_F(RangeInDatabase, HourOfDayFollowsDaylightSavingChanges) {
  const std::int64_t app = add_app(db, "Code", "Development");
  struct Case {
    const char* what;
    std::int64_t from;
    std::int64_t to;
    std::size_t buckets;
    // Hours a case does not list are filled with zeros.
    std::array<std::int64_t, 24> hour_of_day;
  };
  // Activity in the first five elapsed hours after midnight of each day.
  const Case cases[] = {
      // 02:00 to 03:00 never happens: elapsed hour 2 starts at 03:00.
      {"spring forward", midnight(2024, 3, 31), midnight(2024, 4, 1), 23, {3600, 3600, 0, 3600, 3600, 3600}},
      // 02:00 to 03:00 happens twice: elapsed hours 2 and 3 both start at 02:00.
      {"fall back", midnight(2024, 10, 27), midnight(2024, 10, 28), 25, {3600, 3600, 7200, 3600}},
      {"ordinary", midnight(2024, 6, 10), midnight(2024, 6, 11), 24, {3600, 3600, 3600, 3600, 3600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Sessions of earlier cases stay in the database, but the days are months apart and each query
    // covers just its own window.
    add_session(db, app, c.from, c.from + 5 * kHour);
    const std::vector<std::int64_t> bounds = {c.from, c.to};
    const RangeSummary range = summarize_range(db, bounds).value();
    // Checks the fixture itself: the two midnights must really lie 23, 25 or 24 hours apart.
    EXPECT_EQ(c.to - c.from, static_cast<std::int64_t>(c.buckets) * kHour);
    EXPECT_EQ(day_summary(db, c.from, c.to).value().hourly.size(), c.buckets);
    EXPECT_EQ(range.hour_of_day, c.hour_of_day);
  }
}

TEST_F(RangeInDatabase, WindowTotalsGiveOneValuePerWindow) {
  const std::int64_t app = add_app(db, "Code", "Development");
  const std::vector<std::int64_t> bounds = testing::local_day_bounds(std::chrono::year{2024} / 6 / 16, 7);
  for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
    // The lengths are multiples of 1999 ms: 1999 gives 1, 3998 gives 3, and so on up to 13993,
    // which gives 13.
    add_session(db, app, bounds[k] + 9 * kHour, bounds[k] + 9 * kHour + static_cast<std::int64_t>(k + 1) * 1'999);
  }
  EXPECT_EQ(window_totals(db, bounds).value(), (std::vector<std::int64_t>{1, 3, 5, 7, 9, 11, 13}));
  // A single bound closes no window, and neither does an empty list. Both succeed with an empty
  // result.
  EXPECT_TRUE(window_totals(db, std::span(bounds).first(1)).value().empty());
  EXPECT_TRUE(window_totals(db, {}).value().empty());
  // One long window sums its sessions before truncating.
  EXPECT_EQ(window_totals(db, std::vector<std::int64_t>{bounds.front(), bounds.back()}).value(),
            (std::vector<std::int64_t>{55}));
}

TEST_F(RangeInDatabase, DatabaseErrorsArePassedThrough) {
  ASSERT_TRUE(db.execute_batch("DROP TABLE activity_sessions"));
  const std::vector<std::int64_t> bounds = {midnight(2024, 6, 10), midnight(2024, 6, 11)};
  const std::string expected = "no such table: activity_sessions";
  EXPECT_EQ(window_totals(db, bounds).error().message, expected);
  EXPECT_EQ(summarize_range(db, bounds).error().message, expected);
  EXPECT_EQ(day_summary(db, bounds[0], bounds[1]).error().message, expected);

  ASSERT_TRUE(db.execute_batch("DROP TABLE applications"));
  // With both tables gone the message names applications, which shows that the registry is read
  // before the sessions.
  EXPECT_EQ(summarize_range(db, bounds).error().message, "no such table: applications");
  EXPECT_EQ(day_summary(db, bounds[0], bounds[1]).error().message, "no such table: applications");
}

// The streamed path must agree with the pure functions fed from the collecting query.
TEST_F(RangeInDatabase, StreamedSummariesEqualThePureComputation) {
  const auto last_day = std::chrono::year{2024} / 3 / 31;  // a 23-hour day at the end
  ASSERT_TRUE(testing::generate_demo_data(db, {.last_day = last_day, .days = 10, .seed = 7}));
  const std::vector<std::int64_t> bounds = testing::local_day_bounds(last_day, 10);
  // Loaded after the demo data is in place; an earlier index would lack its applications and name
  // them Unknown.
  const AppIndex index = load_app_index(db).value();

  std::vector<DaySummary> days;
  for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
    // This query returns all sessions of a window at once, already clipped, which is the form
    // summarize_day expects.
    const auto sessions = sessions_in_window(db, bounds[k], bounds[k + 1]).value();
    days.push_back(summarize_day(bounds[k], bounds[k + 1], sessions, index));
    EXPECT_EQ(day_summary(db, bounds[k], bounds[k + 1]).value(), days.back());
  }
  const RangeSummary range = summarize_range(db, bounds).value();
  // Here summarize_range is called once on the database and once on the finished day summaries;
  // both must agree in every compared field.
  EXPECT_EQ(range, summarize_range(days));
  // Keeps the comparison meaningful, since two empty ranges would be equal too.
  EXPECT_GT(range.active_days, 5);

  std::vector<std::int64_t> day_totals;
  for (const DaySummary& day : days) day_totals.push_back(day.total_seconds);
  // window_totals is a third route to the same numbers and must match each day's own truncated
  // total.
  EXPECT_EQ(window_totals(db, bounds).value(), day_totals);
}

}  // namespace
}  // namespace hourloom
