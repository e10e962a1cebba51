#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/storage/applications.hpp"
#include "core/storage/sessions.hpp"
#include "fresh_database.hpp"

namespace hourloom {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::execute_or_throw;
using testing::FreshDatabase;

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;
constexpr std::int64_t kOrigin = 1'700'006'400'000;

// The window query as it was before it had a lower bound: it reads every row that
// starts before the window ends. Ties in start come in row order, as on the index.
constexpr const char* kPlainWindowQuery =
    "SELECT application_id, MAX(started_at, ?1), MIN(ended_at, ?2) FROM activity_sessions "
    "WHERE started_at < ?2 AND ended_at > ?1 ORDER BY started_at, id";
constexpr const char* kPlainEarliestStartAcross =
    "SELECT IFNULL(MIN(started_at), ?1) FROM activity_sessions NOT INDEXED WHERE started_at < ?1 AND ended_at > ?1";
constexpr const char* kInsertRow =
    "INSERT INTO activity_sessions (application_id, started_at, ended_at, duration_seconds) VALUES (?1, ?2, ?3, 0)";

struct Row {
  std::int64_t start;
  std::int64_t end;
};

std::vector<ClippedSession> plain_window(Connection& db, std::int64_t from, std::int64_t to) {
  auto statement = db.prepare_cached(kPlainWindowQuery);
  statement->bind(1, from).bind(2, to);
  std::vector<ClippedSession> rows;
  while (statement->step().value()) {
    rows.push_back({statement->column_int64(0), statement->column_int64(1), statement->column_int64(2)});
  }
  return rows;
}

std::int64_t plain_earliest_start_across(Connection& db, std::int64_t at) {
  auto statement = db.prepare_cached(kPlainEarliestStartAcross);
  statement->bind(1, at);
  EXPECT_TRUE(statement->step().value());
  return statement->column_int64(0);
}

// The connection's compiled statement with this text, or nullptr.
sqlite3_stmt* compiled(Connection& db, const char* sql) {
  for (sqlite3_stmt* s = sqlite3_next_stmt(db.handle(), nullptr); s != nullptr; s = sqlite3_next_stmt(db.handle(), s)) {
    if (std::string(sqlite3_sql(s)) == sql) return s;
  }
  return nullptr;
}

// How often the statement with this text was run, or -1 when it is not compiled.
int runs(Connection& db, const char* sql) {
  sqlite3_stmt* s = compiled(db, sql);
  return s == nullptr ? -1 : sqlite3_stmt_status(s, SQLITE_STMTSTATUS_RUN, 0);
}

// Virtual machine steps of the statement with this text since the last call; a
// measure of the rows it read that does not depend on the machine's speed.
int vm_steps(Connection& db, const char* sql) {
  sqlite3_stmt* s = compiled(db, sql);
  return s == nullptr ? 0 : sqlite3_stmt_status(s, SQLITE_STMTSTATUS_VM_STEP, 1);
}

std::string query_plan(Connection& db, const char* sql) {
  auto explain = db.prepare((std::string("EXPLAIN QUERY PLAN ") + sql).c_str());
  std::string plan;
  while (explain->step().value()) plan += explain->column_text(3) + "\n";
  return plan;
}

struct WindowBound : ::testing::Test {
  FreshDatabase fresh;
  Connection& db = fresh.db;
  std::vector<std::int64_t> apps = {
      insert_application(db, "c:\\a.exe", "A", "C:\\A.exe", "Other", 0).value(),
      insert_application(db, "c:\\b.exe", "B", "C:\\B.exe", "Other", 0).value(),
      insert_application(db, "c:\\c.exe", "C", "C:\\C.exe", "Other", 0).value(),
  };

  // Rows take the applications in turn, so a row out of order shows in the results.
  void store(const std::vector<Row>& rows) {
    execute_or_throw(db, "BEGIN");
    for (std::size_t i = 0; i < rows.size(); ++i) {
      auto statement = db.prepare_cached(kInsertRow);
      ASSERT_TRUE(statement->bind(1, apps[i % apps.size()]).bind(2, rows[i].start).bind(3, rows[i].end).run());
    }
    execute_or_throw(db, "COMMIT");
  }

  // Stored instants, their neighbours and the extremes; at most `limit`, picked at random, in order.
  std::vector<std::int64_t> probe_points(const std::vector<Row>& rows, std::mt19937_64& rng, std::size_t limit) {
    std::set<std::int64_t> points = {kMin, kMin + 1, -1, 0, 1, kMax - 1, kMax};
    for (const Row& row : rows) {
      for (const std::int64_t t : {row.start, row.end}) {
        points.insert(t);
        if (t > kMin) points.insert(t - 1);
        if (t < kMax) points.insert(t + 1);
      }
    }
    std::vector<std::int64_t> all(points.begin(), points.end());
    std::shuffle(all.begin(), all.end(), rng);
    if (all.size() > limit) all.resize(limit);
    std::sort(all.begin(), all.end());
    return all;
  }
};

// Consecutive sessions as the tracker leaves them: some touching, some zero-length,
// a few lasting days (a session left running over a weekend).
std::vector<Row> tracker_like(std::mt19937_64& rng, std::size_t count) {
  std::vector<Row> rows;
  std::int64_t t = kOrigin;
  for (std::size_t i = 0; i < count; ++i) {
    const auto kind = rng() % 100;
    const std::int64_t length = kind < 10   ? 0
                                : kind < 96 ? 1000 + static_cast<std::int64_t>(rng() % (30 * kMinute))
                                            : static_cast<std::int64_t>(rng() % (5 * kDay));
    rows.push_back({t, t + length});
    const bool touching = rng() % 3 == 0;
    t += length + (touching ? 0 : static_cast<std::int64_t>(rng() % (5 * kMinute)));
  }
  return rows;
}

// Sessions overlapping freely, on whole minutes so starts tie and edges coincide, with
// some spanning weeks: what a file merged from two machines or written by a faulty
// clock could hold.
std::vector<Row> overlapping(std::mt19937_64& rng, std::size_t count) {
  std::vector<Row> rows;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t start = kOrigin + static_cast<std::int64_t>(rng() % (60 * 24 * 30)) * kMinute;
    const auto kind = rng() % 100;
    const std::int64_t minutes = kind < 25   ? 0
                                 : kind < 80 ? static_cast<std::int64_t>(rng() % 120)
                                 : kind < 95 ? static_cast<std::int64_t>(rng() % (60 * 48))
                                             : static_cast<std::int64_t>(rng() % (60 * 24 * 20));
    rows.push_back({start, start + minutes * kMinute});
  }
  return rows;
}

// Instants at and next to both ends of the 64-bit range, where a bound computed by
// subtraction would overflow.
std::vector<Row> extreme_instants() {
  return {
      {kMin, kMin}, {kMin, kMin + 1}, {kMin + 1, kMin + 1}, {kMin, -1}, {kMin + 5, 10},
      {kMin, kMax}, {-10, 0},         {0, 0},               {0, 1},     {-1, kMax - 3},
      {5, kMax},    {kMax - 2, kMax - 2}, {kMax - 1, kMax}, {kMax, kMax},
  };
}

struct Profile {
  const char* name;
  std::vector<Row> (*rows)(std::mt19937_64&);
};

const Profile kProfiles[] = {
    {"tracker-like", [](std::mt19937_64& rng) { return tracker_like(rng, 3000); }},
    {"overlapping", [](std::mt19937_64& rng) { return overlapping(rng, 1500); }},
    {"extreme instants", [](std::mt19937_64&) { return extreme_instants(); }},
    {"empty", [](std::mt19937_64&) { return std::vector<Row>{}; }},
};

TEST_F(WindowBound, EarliestStartAcrossMatchesAScanOfEveryRow) {
  for (const Profile& profile : kProfiles) {
    SCOPED_TRACE(profile.name);
    execute_or_throw(db, "DELETE FROM activity_sessions");
    std::mt19937_64 rng(7);
    const auto rows = profile.rows(rng);
    store(rows);
    for (const std::int64_t at : probe_points(rows, rng, 600)) {
      ASSERT_EQ(earliest_start_across(db, at).value(), plain_earliest_start_across(db, at)) << "at " << at;
    }
  }
}

TEST_F(WindowBound, EarliestStartAcrossCases) {
  // 10:00-11:00, inside it 10:10-10:20 (with 10:15-10:15 in it) and 10:40-12:00, then
  // 12:00-12:00 and 12:00-13:00.
  const std::int64_t h10 = kOrigin + 10 * kHour;
  store({{h10, h10 + kHour},
         {h10 + 10 * kMinute, h10 + 20 * kMinute},
         {h10 + 15 * kMinute, h10 + 15 * kMinute},
         {h10 + 40 * kMinute, h10 + 2 * kHour},
         {h10 + 2 * kHour, h10 + 2 * kHour},
         {h10 + 2 * kHour, h10 + 3 * kHour}});
  struct Case {
    const char* label;
    std::int64_t at;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"before everything", h10 - 1, h10 - 1},
      {"at the first start", h10, h10},
      {"inside the outer session only", h10 + 5 * kMinute, h10},
      {"inside two nested sessions", h10 + 12 * kMinute, h10},
      {"inside two nested sessions, at a zero-length one", h10 + 15 * kMinute, h10},
      {"at the end of a nested session", h10 + 20 * kMinute, h10},
      {"inside the outer and a later one", h10 + 50 * kMinute, h10},
      {"at the outer end, a later one still running", h10 + kHour, h10 + 40 * kMinute},
      {"where one ends, a zero-length one sits and the next begins", h10 + 2 * kHour, h10 + 2 * kHour},
      {"inside the last", h10 + 2 * kHour + 1, h10 + 2 * kHour},
      {"after everything", h10 + 3 * kHour, h10 + 3 * kHour},
  };
  for (const Case& c : cases) EXPECT_EQ(earliest_start_across(db, c.at).value(), c.expected) << c.label;
}

TEST_F(WindowBound, SingleWindowsMatchThePlainQuery) {
  for (const Profile& profile : kProfiles) {
    SCOPED_TRACE(profile.name);
    execute_or_throw(db, "DELETE FROM activity_sessions");
    std::mt19937_64 rng(11);
    const auto rows = profile.rows(rng);
    store(rows);
    const auto points = probe_points(rows, rng, 400);
    // Random pairs, so windows come empty, inverted, tiny and huge.
    for (int n = 0; n < 300; ++n) {
      const std::int64_t from = points[rng() % points.size()];
      const std::int64_t to = points[rng() % points.size()];
      ASSERT_EQ(sessions_in_window(db, from, to).value(), plain_window(db, from, to))
          << "[" << from << ", " << to << ")";
    }
    ASSERT_EQ(sessions_in_window(db, kMin, kMax).value(), plain_window(db, kMin, kMax));
  }
}

TEST_F(WindowBound, ContiguousWindowsOfOneScanMatchThePlainQuery) {
  for (const Profile& profile : kProfiles) {
    SCOPED_TRACE(profile.name);
    execute_or_throw(db, "DELETE FROM activity_sessions");
    std::mt19937_64 rng(13);
    const auto rows = profile.rows(rng);
    store(rows);
    // Bounds at stored instants and between them, some repeated (empty windows).
    auto bounds = probe_points(rows, rng, 120);
    for (int n = 0; n < 10; ++n) bounds.push_back(bounds[rng() % bounds.size()]);
    std::sort(bounds.begin(), bounds.end());

    SessionWindowScan scan(db);
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
      std::vector<ClippedSession> seen;
      ASSERT_TRUE(scan.for_each(bounds[k], bounds[k + 1], [&](const ClippedSession& s) { seen.push_back(s); }));
      ASSERT_EQ(seen, plain_window(db, bounds[k], bounds[k + 1])) << "[" << bounds[k] << ", " << bounds[k + 1] << ")";
    }
  }
}

TEST_F(WindowBound, AScanMatchesThePlainQueryWhateverOrderTheWindowsComeIn) {
  for (const Profile& profile : kProfiles) {
    SCOPED_TRACE(profile.name);
    execute_or_throw(db, "DELETE FROM activity_sessions");
    std::mt19937_64 rng(17);
    const auto rows = profile.rows(rng);
    store(rows);
    const auto points = probe_points(rows, rng, 300);
    SessionWindowScan scan(db);
    std::size_t from = 0;  // indices into points
    for (int n = 0; n < 300; ++n) {
      // Mostly the next window on; sometimes a jump forward or back, an inverted or an empty window.
      const auto move = rng() % 10;
      if (move == 0) from = rng() % points.size();
      const std::size_t to = move == 1 ? rng() % points.size() : std::min(from + 1 + rng() % 3, points.size() - 1);
      std::vector<ClippedSession> seen;
      ASSERT_TRUE(scan.for_each(points[from], points[to], [&](const ClippedSession& s) { seen.push_back(s); }));
      ASSERT_EQ(seen, plain_window(db, points[from], points[to]))
          << "window " << n << " [" << points[from] << ", " << points[to] << ")";
      from = to;
    }
  }
}

TEST_F(WindowBound, AScanLooksTheBoundUpOnlyForAWindowNotStartingWhereTheLastOneEnded) {
  const std::int64_t h = kOrigin;
  // One session runs across every edge below, so a wrongly carried bound would lose it.
  store({{h - kDay, h + 10 * kHour}, {h + 1 * kHour, h + 2 * kHour}, {h + 5 * kHour, h + 6 * kHour}});
  struct Step {
    std::int64_t from;
    std::int64_t to;
    int lookups;  // in total, after this window
  };
  const Step steps[] = {
      {h, h + 1 * kHour, 1},
      {h + 1 * kHour, h + 2 * kHour, 1},
      {h + 2 * kHour, h + 2 * kHour, 1},  // empty
      {h + 2 * kHour, h + 3 * kHour, 1},
      {h + 4 * kHour, h + 5 * kHour, 2},  // a gap
      {h + 5 * kHour, h + 6 * kHour, 2},
      {h + 3 * kHour, h + 4 * kHour, 3},  // back
      {h + 4 * kHour, h + 1 * kHour, 3},  // inverted, but it starts at the last end
      {h + 1 * kHour, h + 7 * kHour, 4},  // after an inverted window nothing is carried
      {h + 7 * kHour, h + 8 * kHour, 4},
  };
  SessionWindowScan scan(db);
  for (const Step& step : steps) {
    std::vector<ClippedSession> seen;
    ASSERT_TRUE(scan.for_each(step.from, step.to, [&](const ClippedSession& s) { seen.push_back(s); }));
    EXPECT_EQ(seen, plain_window(db, step.from, step.to)) << "[" << step.from << ", " << step.to << ")";
    EXPECT_EQ(runs(db, kEarliestStartAcross), step.lookups) << "[" << step.from << ", " << step.to << ")";
  }
}

TEST_F(WindowBound, AScanReadsOneStateOfTheFileWhileAnotherConnectionWrites) {
  Connection other = FreshDatabase::open_or_throw(fresh.dir);
  const std::int64_t h = kOrigin;
  // Runs across 10:00, so the second window is bounded below by 9:00.
  store({{h + 9 * kHour, h + 10 * kHour + 30 * kMinute}});
  const std::int64_t w1 = h + 8 * kHour, w2 = h + 10 * kHour, w3 = h + 12 * kHour;
  const auto second_before = plain_window(db, w2, w3);

  {
    SessionWindowScan scan(db);
    bool written = false;
    ASSERT_TRUE(scan.for_each(w1, w2, [&](const ClippedSession&) {
      if (written) return;
      written = true;
      // Both reach into the second window; one starts before its bound, one after it.
      execute_or_throw(other, "BEGIN");
      for (const auto& [start, end] : {std::pair{h + 7 * kHour, h + 11 * kHour}, std::pair{h + 9 * kHour + 30 * kMinute, h + 11 * kHour}}) {
        auto insert = other.prepare(kInsertRow);
        ASSERT_TRUE(insert->bind(1, apps[0]).bind(2, start).bind(3, end).run());
      }
      execute_or_throw(other, "COMMIT");
    }));
    ASSERT_TRUE(written);
    std::vector<ClippedSession> second;
    ASSERT_TRUE(scan.for_each(w2, w3, [&](const ClippedSession& s) { second.push_back(s); }));
    // Neither, rather than only the one the bound lets through: the file never held that.
    EXPECT_EQ(second, second_before);
  }
  // Once the scan is over, the connection sees both.
  EXPECT_EQ(plain_window(db, w2, w3).size(), 3U);
}

TEST_F(WindowBound, AScanEndsOnlyTheTransactionItBegan) {
  store({{kOrigin, kOrigin + kHour}});
  EXPECT_EQ(sessions_in_window(db, kOrigin, kOrigin + kDay).value().size(), 1U);
  EXPECT_FALSE(db.in_transaction());

  execute_or_throw(db, "BEGIN");
  EXPECT_EQ(sessions_in_window(db, kOrigin, kOrigin + kDay).value().size(), 1U);
  EXPECT_TRUE(db.in_transaction());
  execute_or_throw(db, "ROLLBACK");

  execute_or_throw(db, "DROP TABLE activity_sessions");
  EXPECT_EQ(sessions_in_window(db, kOrigin, kOrigin + kDay).error().message, "no such table: activity_sessions");
  EXPECT_FALSE(db.in_transaction());
}

TEST_F(WindowBound, WindowQueryReadsTheStartIndexBetweenTwoEnds) {
  const std::string plan = query_plan(db, kSessionsInWindow);
  EXPECT_THAT(plan, HasSubstr("SEARCH activity_sessions USING INDEX idx_sessions_started (started_at>? AND started_at<?)"));
  EXPECT_THAT(plan, Not(HasSubstr("TEMP B-TREE"))) << "rows must come in index order, not be sorted";
}

TEST_F(WindowBound, LowerBoundSearchesIndexesAndNeverScansTheTable) {
  const std::string plan = query_plan(db, kEarliestStartAcross);
  EXPECT_THAT(plan, Not(HasSubstr("SCAN activity_sessions"))) << plan;
  // The walk back from the instant, and the counts on index entries alone.
  EXPECT_THAT(plan, HasSubstr("SEARCH activity_sessions USING INDEX idx_sessions_started (started_at<?)")) << plan;
  for (const char* count : {"COVERING INDEX idx_sessions_started (started_at<?)",
                            "COVERING INDEX idx_sessions_started (started_at>?)",
                            "COVERING INDEX idx_sessions_ended (ended_at<?)",
                            "COVERING INDEX idx_sessions_ended (ended_at>?)"}) {
    EXPECT_THAT(plan, HasSubstr(count)) << plan;
  }
}

TEST_F(WindowBound, AWindowReadsInProportionToItsRowsWhereverItLiesInTheHistory) {
  std::mt19937_64 rng(19);
  const auto rows = tracker_like(rng, 10000);
  store(rows);
  // A row costs the window query about 14 steps; the plain query needed 50 000 steps
  // for the last window here, as it read all the history before it.
  constexpr std::size_t kStepsPerRow = 30;
  const auto allowance = [](std::size_t returned) { return static_cast<int>(kStepsPerRow * (returned + 1)); };
  const std::int64_t recent = rows.back().end - 6 * kHour;

  struct Case {
    const char* label;
    std::int64_t from;
    bool lookup_is_small;  // the bound reads index entries on the nearer side of the history
  };
  const Case cases[] = {
      {"first", rows.front().start, true},
      {"middle", rows[rows.size() / 2].start, false},  // reads half of one index
      {"last", recent, true},
  };
  for (const Case& c : cases) {
    (void)vm_steps(db, kSessionsInWindow);
    (void)vm_steps(db, kEarliestStartAcross);
    const auto seen = sessions_in_window(db, c.from, c.from + 6 * kHour).value();
    EXPECT_LE(vm_steps(db, kSessionsInWindow), allowance(seen.size())) << c.label;
    const int lookup = vm_steps(db, kEarliestStartAcross);
    if (c.lookup_is_small) {
      EXPECT_LE(lookup, allowance(seen.size())) << c.label;
    }
  }

  // Contiguous windows from the middle on: one lookup, then every window pays for its rows only.
  SessionWindowScan scan(db);
  for (std::int64_t from = rows[rows.size() / 2].start; from < recent; from += 6 * kHour) {
    (void)vm_steps(db, kSessionsInWindow);
    std::size_t returned = 0;
    ASSERT_TRUE(scan.for_each(from, from + 6 * kHour, [&](const ClippedSession&) { ++returned; }));
    EXPECT_LE(vm_steps(db, kSessionsInWindow), allowance(returned)) << "from " << from;
  }
}

}  // namespace
}  // namespace hourloom
