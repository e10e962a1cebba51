/*
 * Runs range deletion and the full wipe against a real SQLite file and compares what is left with
 * rows written out by hand. The fixture gives each test a new database with one application in it,
 * so session ids count up from 1 and expectations can name them literally. Range tests record
 * sessions, delete between two instants and read the whole table back in id order. Failure tests
 * make one statement fail, by a trigger or a dropped table, then check that the error comes
 * through, that no transaction stays open and, for the triggers, that the rows are as before.
 */
#include "core/storage/deletion.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/storage/applications.hpp"
#include "core/storage/sessions.hpp"
#include "core/storage/settings.hpp"
#include "fresh_database.hpp"

namespace hourloom {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::execute_or_throw;
using testing::FreshDatabase;
using testing::query_int;

using testing::at;
using testing::kDay;
using testing::kHour;
using testing::kMinute;

using Row = testing::SessionRow;
using testing::all_sessions;

// Row with the duration the invariant demands, so a wrong duration shows as a mismatch.
Row row(std::int64_t id, std::int64_t app, std::int64_t start, std::int64_t end, std::int64_t project = 0) {
  // The fields follow SessionRow, where the duration comes before the project, unlike the
  // parameters. Integer division drops a started second: 2,500 ms gives 2. Project 0 stands for
  // NULL.
  return {id, app, start, end, (end - start) / 1000, project};
}

// Members are initialised in the order they are declared: db refers into fresh, and the
// initialiser of app already inserts through db, so neither may move up.
struct Deletion : ::testing::Test {
  FreshDatabase fresh;
  Connection& db = fresh.db;
  std::int64_t app = insert_application(db, "c:\\a.exe", "A", "C:\\A.exe", "Other", 0).value();

  // Inserts the session with its start alone, then sets its end in a second call. Application 0
  // means the fixture's own, which works because SQLite hands out ids from 1. The check is an
  // EXPECT because gtest's ASSERT macros need a function that returns void.
  std::int64_t record(std::int64_t start, std::int64_t end, std::int64_t application = 0) {
    const auto id = insert_session(db, application != 0 ? application : app, start).value();
    EXPECT_TRUE(set_session_end(db, id, end));
    return id;
  }
};

struct OutcomeCase {
  const char* label;
  std::int64_t start;
  std::int64_t end;
  // What remains of the session (id 1) and, for a split, the tail (id 2).
  std::vector<std::pair<std::int64_t, std::int64_t>> remains;
};

TEST_F(Deletion, EachKindOfSessionEndsAsTheOutcomeTableSays) {
  const std::int64_t from = at(10);
  const std::int64_t to = at(11);
  // A session with length that only touches an edge stays whole, but a zero-length one on either
  // edge goes: 9:00 to 10:00 survives, 10:00 to 10:00 does not. In the first case the tail runs
  // from 11:00 to 12:00:00.500, so its duration is truncated to 3600 s.
  const std::vector<OutcomeCase> cases = {
      {"spans the range", at(9), at(12) + 500, {{at(9), from}, {to, at(12) + 500}}},
      {"reaches in from before", at(9), at(10, 30), {{at(9), from}}},
      {"reaches in from before up to to", at(9), to, {{at(9), from}}},
      {"reaches out after", at(10, 30), at(12), {{to, at(12)}}},
      {"reaches out after from from", from, at(12), {{to, at(12)}}},
      {"inside", at(10, 15), at(10, 45), {}},
      {"exactly the range", from, to, {}},
      {"zero length inside", at(10, 30), at(10, 30), {}},
      {"zero length at from", from, from, {}},
      {"zero length at to", to, to, {}},
      {"ends exactly at from", at(9), from, {{at(9), from}}},
      {"starts exactly at to", to, at(12), {{to, at(12)}}},
      {"wholly before", at(8), at(9), {{at(8), at(9)}}},
      {"wholly after", at(12), at(13), {{at(12), at(13)}}},
  };
  for (const auto& c : cases) {
    // The expected ids count from 1 in each case, which relies on an emptied table giving out id 1
    // again.
    execute_or_throw(db, "DELETE FROM activity_sessions");
    record(c.start, c.end);
    ASSERT_TRUE(delete_sessions_in_range(db, from, to)) << c.label;

    // The first remaining piece keeps the row and its id 1; the tail of a split is a new row and
    // gets id 2.
    std::vector<Row> expected;
    for (std::size_t i = 0; i < c.remains.size(); ++i) {
      expected.push_back(row(static_cast<std::int64_t>(i) + 1, app, c.remains[i].first, c.remains[i].second));
    }
    EXPECT_THAT(all_sessions(db), ElementsAreArray(expected)) << c.label;
  }
}

TEST_F(Deletion, FourSessionsAroundTheMorningAreCutSplitAndRemoved) {
  const auto other = insert_application(db, "c:\\b.exe", "B", "C:\\B.exe", "Other", 0).value();
  // These get ids 1 to 4. Deleting 9:00 to 11:00 cuts session 1 to 8:00–9:00 and puts its tail in
  // a new row, id 5; session 2 disappears, session 3 now starts at 11:00, and session 4 only
  // touches the range and stays.
  record(at(8), at(12));
  record(at(9, 30), at(9, 45), other);
  record(at(10, 30), at(11, 30), other);
  record(at(7), at(9));

  ASSERT_TRUE(delete_sessions_in_range(db, at(9), at(11)));
  const auto after_first = all_sessions(db);
  EXPECT_THAT(after_first, ElementsAre(row(1, app, at(8), at(9)), row(3, other, at(11), at(11, 30)),
                                       row(4, app, at(7), at(9)), row(5, app, at(11), at(12))));

  ASSERT_TRUE(delete_sessions_in_range(db, at(9), at(11)));
  EXPECT_EQ(all_sessions(db), after_first) << "deleting the same range again changes nothing";
  // Rows still end at 9:00 and start at 11:00, but touching the window does not count as being in
  // it.
  EXPECT_THAT(sessions_in_window(db, at(9), at(11)).value(), IsEmpty());
}

TEST_F(Deletion, ACutKeepsMillisecondsAndTruncatesTheDuration) {
  const std::int64_t from = at(10);
  // The session lasts 1,500 ms, stored as 1 s. The cut leaves 800 ms, which must become 0 s while
  // the start keeps its milliseconds, so the duration has to be computed again from the new end.
  record(from - 800, from + 700);
  ASSERT_TRUE(delete_sessions_in_range(db, from, at(11)));
  EXPECT_THAT(all_sessions(db), ElementsAre(Row{1, app, from - 800, from, 0, 0}));
}

TEST_F(Deletion, SplitTailKeepsApplicationAndProject) {
  execute_or_throw(db, "INSERT INTO projects (id, name, color, created_at) VALUES (7, 'p', '#fff', 0)");
  const auto other = insert_application(db, "c:\\b.exe", "B", "C:\\B.exe", "Other", 0).value();
  record(at(8), at(12), other);
  // insert_session is given no project here, so it is set directly on the one row there is.
  execute_or_throw(db, "UPDATE activity_sessions SET project_id = 7");

  ASSERT_TRUE(delete_sessions_in_range(db, at(9), at(11)));
  EXPECT_THAT(all_sessions(db), ElementsAre(row(1, other, at(8), at(9), 7), row(2, other, at(11), at(12), 7)));
}

// Each trigger makes a different one of the range deletion's statements fail,
// after the earlier ones have already changed rows.
struct FailingStep {
  const char* label;
  // Must create a trigger called fail, since the loops drop it by that name.
  const char* trigger;
};

TEST_F(Deletion, AFailedRangeDeletionChangesNothing) {
  // RAISE(ABORT) undoes only the statement it interrupts and leaves the transaction open, so
  // changes by earlier statements vanish only if the deletion rolls back itself. UPDATE OF fires
  // only when the named column is being set, which tells the two cuts apart.
  const std::vector<FailingStep> steps = {
      {"split", "CREATE TRIGGER fail BEFORE INSERT ON activity_sessions BEGIN SELECT RAISE(ABORT, 'boom'); END"},
      {"delete inside", "CREATE TRIGGER fail BEFORE DELETE ON activity_sessions BEGIN SELECT RAISE(ABORT, 'boom'); END"},
      {"cut before",
       "CREATE TRIGGER fail BEFORE UPDATE OF ended_at ON activity_sessions BEGIN SELECT RAISE(ABORT, 'boom'); END"},
      {"cut after",
       "CREATE TRIGGER fail BEFORE UPDATE OF started_at ON activity_sessions BEGIN SELECT RAISE(ABORT, 'boom'); END"},
  };
  // Row triggers fire only when a row is touched, so each statement needs work to do: the first
  // session is split and has its end cut, the second lies inside, and the third has its start
  // moved.
  record(at(8), at(12));
  record(at(9, 30), at(9, 45));
  record(at(10, 30), at(11, 30));
  const auto before = all_sessions(db);

  for (const auto& step : steps) {
    execute_or_throw(db, step.trigger);
    auto failed = delete_sessions_in_range(db, at(9), at(11));
    ASSERT_FALSE(failed.has_value()) << step.label;
    EXPECT_EQ(failed.error().message, "boom") << step.label;
    EXPECT_FALSE(db.in_transaction()) << step.label;
    // Reads on the same connection see uncommitted changes, so a missing rollback would show here.
    // The rows also have to be intact for the next step to start from them.
    EXPECT_EQ(all_sessions(db), before) << step.label;
    execute_or_throw(db, "DROP TRIGGER fail");
  }
}

TEST_F(Deletion, DeleteAllKeepsSettingsAndProjectsAndRestartsIdsAtOne) {
  const std::vector<std::pair<const char*, const char*>> settings = {
      {setting_keys::kTrackingConsented, "1"}, {setting_keys::kWidgetEnabled, "1"},
      {setting_keys::kWidgetPosition, "-20,300"}, {setting_keys::kIdleThresholdMs, "600000"},
      {setting_keys::kTheme, "dark"},
  };
  for (const auto& [key, value] : settings) ASSERT_TRUE(set_setting(db, key, value));
  execute_or_throw(db, "INSERT INTO projects (id, name, color, created_at) VALUES (3, 'p', '#fff', 0)");
  const auto other = insert_application(db, "c:\\b.exe", "B", "C:\\B.exe", "Other", 0).value();
  ASSERT_TRUE(set_application_icon(db, other, {1, 2, 3}));
  record(at(8), at(9));
  record(at(9), at(10), other);

  ASSERT_TRUE(delete_all(db));

  EXPECT_THAT(list_applications(db).value(), IsEmpty());
  EXPECT_THAT(all_sessions(db), IsEmpty());
  for (const auto& [key, value] : settings) EXPECT_EQ(get_setting(db, key).value(), value) << key;
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM projects"), 1);
  EXPECT_FALSE(db.in_transaction());

  // Ids start over because the tables are empty and SQLite picks one above the highest id in use.
  const auto first_app = insert_application(db, "c:\\c.exe", "C", "C:\\C.exe", "Other", 0).value();
  EXPECT_EQ(first_app, 1);
  EXPECT_EQ(insert_session(db, first_app, at(12)).value(), 1);
}

TEST_F(Deletion, DeleteAllGivesTheFreedPagesBack) {
  const auto pages_when_new = query_int(db, "PRAGMA page_count");
  execute_or_throw(db, "BEGIN");
  // One-second sessions two seconds apart, in one transaction so that 3,000 inserts do not each
  // wait for a commit.
  for (int i = 0; i < 3000; ++i) record(at(0) + i * 2000, at(0) + i * 2000 + 1000);
  execute_or_throw(db, "COMMIT");
  // Without real growth the checks after the wipe would pass even if no page were given back.
  ASSERT_GT(query_int(db, "PRAGMA page_count"), pages_when_new + 10);

  ASSERT_TRUE(delete_all(db));
  // In SQLite, deleted rows normally leave their pages on the free list inside the file. An empty
  // list together with a page count no higher than at the start means the file itself shrank.
  EXPECT_EQ(query_int(db, "PRAGMA freelist_count"), 0);
  EXPECT_LE(query_int(db, "PRAGMA page_count"), pages_when_new);
}

TEST_F(Deletion, AFailedDeleteAllRollsBackAndLeavesTheConnectionUsable) {
  const std::vector<FailingStep> steps = {
      {"sessions", "CREATE TRIGGER fail BEFORE DELETE ON activity_sessions BEGIN SELECT RAISE(ABORT, 'boom'); END"},
      // The sessions are already gone inside the transaction when this one fails.
      {"applications", "CREATE TRIGGER fail BEFORE DELETE ON applications BEGIN SELECT RAISE(ABORT, 'boom'); END"},
  };
  record(at(8), at(9));
  record(at(9), at(10));
  const auto sessions_before = all_sessions(db);

  for (const auto& step : steps) {
    execute_or_throw(db, step.trigger);
    auto failed = delete_all(db);
    ASSERT_FALSE(failed.has_value()) << step.label;
    EXPECT_EQ(failed.error().message, "boom") << step.label;
    EXPECT_FALSE(db.in_transaction()) << step.label;
    EXPECT_EQ(all_sessions(db), sessions_before) << step.label;
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM applications"), 1) << step.label;
    execute_or_throw(db, "DROP TRIGGER fail");
  }

  // Later writes are committed, not swallowed by a transaction left open.
  ASSERT_TRUE(set_setting(db, setting_keys::kTheme, "light"));
  // A second connection sees committed data only, so reading the new theme here proves that the
  // write reached the file.
  auto other_connection = FreshDatabase::open_or_throw(fresh.dir);
  EXPECT_EQ(get_setting(other_connection, setting_keys::kTheme).value(), "light");
  EXPECT_EQ(query_int(other_connection, "SELECT count(*) FROM activity_sessions"), 2);
}

TEST_F(Deletion, ErrorsCarrySqlitesMessage) {
  // With the table gone, both calls fail on SQLite's own error, which must arrive word for word.
  execute_or_throw(db, "DROP TABLE activity_sessions");
  EXPECT_EQ(delete_sessions_in_range(db, at(9), at(11)).error().message, "no such table: activity_sessions");
  EXPECT_EQ(delete_all(db).error().message, "no such table: activity_sessions");
  EXPECT_FALSE(db.in_transaction());
}

}  // namespace
}  // namespace hourloom
