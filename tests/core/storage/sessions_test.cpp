/*
 * Exercises the activity-session functions against a real SQLite database that each test gets anew
 * from its fixture. Rows go in through insert_session and set_session_end, mostly by way of
 * record, and come back either raw through stored_session or clipped through the window queries.
 * Times are in milliseconds and durations in whole seconds. The later tests also walk SQLite's own
 * list of prepared statements, so they depend on which statements the connection keeps after a
 * query, not just on the rows it returns.
 */
#include "core/storage/sessions.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/storage/applications.hpp"
#include "fresh_database.hpp"

namespace hourloom {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::FreshDatabase;
using testing::query_int;

using testing::at;
using testing::kDay;
using testing::kHour;
using testing::kMinute;

// Holds the three time columns of one row, so a single comparison catches a duration that no
// longer agrees with its start and end.
struct StoredSession {
  std::int64_t started_at;
  std::int64_t ended_at;
  std::int64_t duration_seconds;
  bool operator==(const StoredSession&) const = default;
};

std::ostream& operator<<(std::ostream& out, const StoredSession& s) {
  return out << "[" << s.started_at << ", " << s.ended_at << "] " << s.duration_seconds << "s";
}

// Reads the row with its own SQL instead of a function under test, so an error in the window query
// cannot hide one in what was written. A missing row gives nullopt, which compares unequal to any
// StoredSession.
std::optional<StoredSession> stored_session(Connection& db, std::int64_t id) {
  auto statement = db.prepare("SELECT started_at, ended_at, duration_seconds FROM activity_sessions WHERE id = ?1");
  statement->bind(1, id);
  if (!statement->step().value()) return std::nullopt;
  return StoredSession{statement->column_int64(0), statement->column_int64(1), statement->column_int64(2)};
}

// Stores a finished session the way the tracker leaves it: opened, then given its end.
std::int64_t record(Connection& db, std::int64_t app, std::int64_t start, std::int64_t end) {
  const auto id = insert_session(db, app, start).value();
  // A new row already ends at its start, so a zero-length session needs no second write.
  if (end != start) {
    EXPECT_TRUE(set_session_end(db, id, end));
  }
  return id;
}

// Members are initialised in declaration order: the database must exist before the reference to
// its connection, and that before the insert which gives app its id. Sessions need such an id
// because of their foreign key.
struct SessionStore : ::testing::Test {
  FreshDatabase fresh;
  Connection& db = fresh.db;
  std::int64_t app = insert_application(db, "c:\\a.exe", "A", "C:\\A.exe", "Other", 0).value();
};

TEST_F(SessionStore, NewSessionStartsAndEndsAtTheSameMomentWithNoProject) {
  const auto id = insert_session(db, app, 1000).value();
  EXPECT_EQ(stored_session(db, id), (StoredSession{1000, 1000, 0}));
  // Only one session exists at this point, so the query needs no id; it must run before the second
  // insert below.
  EXPECT_EQ(query_int(db, "SELECT project_id IS NULL FROM activity_sessions"), 1);
  EXPECT_EQ(insert_session(db, app, 2000).value(), id + 1);
}

// All steps act on the same row, so each expected duration shows that it is worked out from the
// start again rather than added up. Part seconds are dropped: 4999 - 1000 = 3999 ms gives 3, and
// 1999 - 1000 = 999 ms gives 0.
TEST_F(SessionStore, SetEndReplacesTheEndButNeverMovesItBeforeTheStart) {
  const auto id = insert_session(db, app, 1000).value();
  struct Step {
    std::int64_t at;
    StoredSession expected;
  };
  const std::vector<Step> steps = {
      {4999, {1000, 4999, 3}},
      {2500, {1000, 2500, 1}},  // moves backwards
      {500, {1000, 1000, 0}},   // clamped to the start
      {1000 + 7200000, {1000, 7201000, 7200}},
      {1999, {1000, 1999, 0}},
  };
  for (const auto& step : steps) {
    ASSERT_TRUE(set_session_end(db, id, step.at));
    EXPECT_EQ(stored_session(db, id), step.expected) << "at " << step.at;
  }
}

TEST_F(SessionStore, SetEndOfAVanishedRowIsSilentAndTouchesNoOtherRow) {
  const auto kept = record(db, app, 1000, 5000);
  const auto vanished = record(db, app, 6000, 7000);
  ASSERT_TRUE(db.execute_batch("DELETE FROM activity_sessions WHERE id = 2"));
  // The DELETE names id 2 literally, so this confirms that the deleted row was the one recorded
  // second.
  ASSERT_EQ(vanished, 2);

  EXPECT_TRUE(set_session_end(db, vanished, 9000));
  EXPECT_EQ(stored_session(db, kept), (StoredSession{1000, 5000, 4}));
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM activity_sessions"), 1);
}

// SQLite checks foreign keys only on connections where enforcement is on, so this also shows that
// it is on for the test connection.
TEST_F(SessionStore, InsertForAMissingApplicationFailsWithTheForeignKeyError) {
  auto failed = insert_session(db, app + 1, 1000);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "FOREIGN KEY constraint failed");
}

// One stored session and one window. An empty clipped means that the query must return no row.
struct WindowCase {
  const char* label;
  std::int64_t start;
  std::int64_t end;
  std::int64_t from;
  std::int64_t to;
  std::optional<std::pair<std::int64_t, std::int64_t>> clipped;
};

// A session is returned when it starts before to and ends after from. A zero-length one strictly
// inside the window meets both conditions and comes back with equal ends, while one lying on
// either edge fails one of them.
TEST_F(SessionStore, WindowQueryReturnsOnlyPositiveOverlapClippedToTheWindow) {
  const std::vector<WindowCase> cases = {
      {"reaches in from before", at(8), at(10), at(9), at(12), {{at(9), at(10)}}},
      {"ends exactly at from", at(8), at(10), at(10), at(12), std::nullopt},
      {"ends one ms after from", at(8), at(10) + 1, at(10), at(12), {{at(10), at(10) + 1}}},
      {"starts exactly at to", at(12), at(13), at(10), at(12), std::nullopt},
      {"starts one ms before to", at(12) - 1, at(13), at(10), at(12), {{at(12) - 1, at(12)}}},
      {"reaches out after", at(11), at(13), at(10), at(12), {{at(11), at(12)}}},
      {"inside", at(10, 30), at(11), at(10), at(12), {{at(10, 30), at(11)}}},
      {"fills the window", at(10), at(12), at(10), at(12), {{at(10), at(12)}}},
      {"longer than the window", at(6), at(14), at(10), at(12), {{at(10), at(12)}}},
      {"zero length inside", at(11), at(11), at(10), at(12), {{at(11), at(11)}}},
      {"zero length at from", at(10), at(10), at(10), at(12), std::nullopt},
      {"zero length at to", at(12), at(12), at(10), at(12), std::nullopt},
      {"wholly before", at(7), at(8), at(10), at(12), std::nullopt},
      {"wholly after", at(13), at(14), at(10), at(12), std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case needs an empty table, or sessions from earlier cases would show up in its window.
    ASSERT_TRUE(db.execute_batch("DELETE FROM activity_sessions"));
    record(db, app, c.start, c.end);
    const auto rows = sessions_in_window(db, c.from, c.to).value();
    if (c.clipped) {
      EXPECT_THAT(rows, ElementsAre(ClippedSession{app, c.clipped->first, c.clipped->second})) << c.label;
    } else {
      EXPECT_THAT(rows, IsEmpty()) << c.label;
    }
  }
}

TEST_F(SessionStore, WindowQueryOrdersByTheUnclippedStart) {
  const auto other = insert_application(db, "c:\\b.exe", "B", "C:\\B.exe", "Other", 0).value();
  // Stored out of order; both start before the window, so their clipped starts are equal.
  record(db, other, at(8, 30), at(9, 30));
  // Stored second but expected first: it starts at 8:00 and the row above at 8:30, though both are
  // clipped to 9:00. Sorting by the clipped start would leave their order undecided.
  record(db, app, at(8), at(10));
  record(db, app, at(9, 45), at(10));
  record(db, other, at(9, 30), at(9, 45));

  EXPECT_THAT(sessions_in_window(db, at(9), at(12)).value(),
              ElementsAre(ClippedSession{app, at(9), at(10)}, ClippedSession{other, at(9), at(9, 30)},
                          ClippedSession{other, at(9, 30), at(9, 45)}, ClippedSession{app, at(9, 45), at(10)}));
}

// The first ends at 9:30 exactly where the second starts, and the query must not join them. They
// are stored in reverse, so the result also depends on the ordering by start.
TEST_F(SessionStore, AdjacentSessionsOfOneApplicationStayTwoRows) {
  record(db, app, at(9, 30), at(10));
  record(db, app, at(9), at(9, 30));
  EXPECT_THAT(sessions_in_window(db, at(0), at(24)).value(),
              ElementsAre(ClippedSession{app, at(9), at(9, 30)}, ClippedSession{app, at(9, 30), at(10)}));
}

// The connection's statements whose text is the window query, with how often each was run.
std::vector<int> window_statement_runs(Connection& db) {
  std::vector<int> runs;
  for (sqlite3_stmt* s = sqlite3_next_stmt(db.handle(), nullptr); s != nullptr; s = sqlite3_next_stmt(db.handle(), s)) {
    // Building a std::string makes this a comparison of text, not of pointers. The final 0 leaves
    // the run counter unreset, so looking at it does not change later counts.
    if (std::string(sqlite3_sql(s)) == kSessionsInWindow) runs.push_back(sqlite3_stmt_status(s, SQLITE_STMTSTATUS_RUN, 0));
  }
  return runs;
}

TEST_F(SessionStore, WindowQueryIsCompiledOnceAndReusedWithFreshBindings) {
  record(db, app, at(9), at(10));
  record(db, app, at(14), at(15));
  EXPECT_THAT(window_statement_runs(db), IsEmpty());

  EXPECT_THAT(sessions_in_window(db, at(8), at(12)).value(), ElementsAre(ClippedSession{app, at(9), at(10)}));
  EXPECT_THAT(sessions_in_window(db, at(13), at(16)).value(), ElementsAre(ClippedSession{app, at(14), at(15)}));
  // Both sessions only touch this window, one ending at its start and the other starting at its
  // end. Bindings left from an earlier call would return a row here.
  EXPECT_THAT(sessions_in_window(db, at(10), at(14)).value(), IsEmpty());
  // The streaming form shares the same compiled statement.
  int seen = 0;
  ASSERT_TRUE(for_each_session_in_window(db, at(0), at(24), [&](const ClippedSession&) { ++seen; }));
  EXPECT_EQ(seen, 2);

  // One element means one compiled statement; its 4 is the three sessions_in_window calls plus the
  // streaming one.
  EXPECT_THAT(window_statement_runs(db), ElementsAre(4));
  // Only it and the lookup of its lower bound are kept; every other statement was finalised after its use.
  std::vector<std::string> kept;
  for (sqlite3_stmt* s = sqlite3_next_stmt(db.handle(), nullptr); s != nullptr; s = sqlite3_next_stmt(db.handle(), s)) {
    kept.emplace_back(sqlite3_sql(s));
  }
  EXPECT_THAT(kept, ::testing::UnorderedElementsAre(kSessionsInWindow, kEarliestStartAcross));
}

// The callback runs while the outer statement is still between rows. If the inner query reset and
// rebound that same statement, the outer loop would lose its place and never reach the 14:00
// session correctly.
TEST_F(SessionStore, AWindowQueryInsideAnotherGetsItsOwnStatement) {
  record(db, app, at(9), at(10));
  record(db, app, at(14), at(15));
  std::vector<std::vector<ClippedSession>> inner;
  std::vector<ClippedSession> outer;
  ASSERT_TRUE(for_each_session_in_window(db, at(0), at(24), [&](const ClippedSession& s) {
    outer.push_back(s);
    inner.push_back(sessions_in_window(db, s.start_ms, s.end_ms).value());
  }));
  EXPECT_THAT(outer, ElementsAre(ClippedSession{app, at(9), at(10)}, ClippedSession{app, at(14), at(15)}));
  EXPECT_THAT(inner, ElementsAre(ElementsAre(ClippedSession{app, at(9), at(10)}),
                                 ElementsAre(ClippedSession{app, at(14), at(15)})));
  // Three queries ran, yet a single statement with one run remains, so the extra ones needed for
  // nesting are not kept.
  EXPECT_THAT(window_statement_runs(db), ElementsAre(1));
}

// Without the table SQLite cannot compile any of these statements, so the failure has to travel
// back through the Result of each function.
TEST_F(SessionStore, ErrorsCarrySqlitesMessage) {
  ASSERT_TRUE(db.execute_batch("DROP TABLE activity_sessions"));
  const std::string missing = "no such table: activity_sessions";
  EXPECT_EQ(insert_session(db, app, 0).error().message, missing);
  EXPECT_EQ(set_session_end(db, 1, 0).error().message, missing);
  EXPECT_EQ(sessions_in_window(db, 0, 1).error().message, missing);
}

}  // namespace
}  // namespace hourloom
