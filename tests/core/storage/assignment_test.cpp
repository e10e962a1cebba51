/*
 * Checks how a stretch of time is given to a project and how projects themselves are managed.
 * Assigning splits recorded sessions at the edges of the range, marks the parts inside it and
 * leaves the application's total time unchanged. The fixture supplies one application and one
 * project; tests record sessions, assign a range and compare the rows or the day's summary. The
 * test of names and colours opens its own database, because it needs one without projects.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/stats/day_summary.hpp"
#include "core/storage/applications.hpp"
#include "core/storage/projects.hpp"
#include "core/storage/sessions.hpp"
#include "fresh_database.hpp"

namespace hourloom {
namespace {

using ::testing::ElementsAreArray;
using testing::at;
using testing::execute_or_throw;
using testing::FreshDatabase;
using testing::query_int;
using Row = testing::SessionRow;
using testing::all_sessions;

// The order of the members matters: db refers into fresh, and the application and project are
// inserted through db as they are initialised.
struct Assignment : ::testing::Test {
  FreshDatabase fresh;
  Connection& db = fresh.db;
  std::int64_t app = insert_application(db, "c:\\a.exe", "A", "C:\\A.exe", "Other", 0).value();
  std::int64_t project = create_project(db, "Client", "#336699", 0).value();

  // Application 0 stands for the fixture's own, which works because row ids start at 1. A failed
  // assertion in here leaves only this function, and the calling test runs on.
  void record(std::int64_t start, std::int64_t end, std::int64_t application = 0) {
    const auto id = insert_session(db, application != 0 ? application : app, start).value();
    ASSERT_TRUE(set_session_end(db, id, end));
  }
};

// One expected row, reduced to its times and whether it carries the fixture's project.
struct Part {
  std::int64_t start;
  std::int64_t end;
  bool assigned;
};

struct AssignCase {
  const char* label;
  std::int64_t start;
  std::int64_t end;
  // The rows afterwards, by id: the session (which keeps its latest part, the
  // one the tracker may still be extending), then the earlier parts split off.
  std::vector<Part> parts;
};

// The same kinds of session as the deletion's table: where deleting removes
// time, assigning gives it the project, and the splits fall at the same edges.
TEST_F(Assignment, EachKindOfSessionIsSplitAtTheSameEdgesAsADeletion) {
  // The range is 10:00 to 11:00 in each case. In the first, a session from 9:00 to half a second
  // past 12:00 becomes row 1 from 11:00 on, row 2 from 9:00 to 10:00 and row 3 for the range, the
  // only one with the project.
  const std::int64_t from = at(10);
  const std::int64_t to = at(11);
  const std::vector<AssignCase> cases = {
      {"spans the range", at(9), at(12) + 500, {{to, at(12) + 500, false}, {at(9), from, false}, {from, to, true}}},
      {"reaches in from before", at(9), at(10, 30), {{from, at(10, 30), true}, {at(9), from, false}}},
      {"reaches in from before up to to", at(9), to, {{from, to, true}, {at(9), from, false}}},
      {"reaches out after", at(10, 30), at(12), {{to, at(12), false}, {at(10, 30), to, true}}},
      {"reaches out after from from", from, at(12), {{to, at(12), false}, {from, to, true}}},
      {"inside", at(10, 15), at(10, 45), {{at(10, 15), at(10, 45), true}}},
      {"exactly the range", from, to, {{from, to, true}}},
      {"zero length inside", at(10, 30), at(10, 30), {{at(10, 30), at(10, 30), true}}},
      {"zero length at from", from, from, {{from, from, true}}},
      {"zero length at to", to, to, {{to, to, true}}},
      {"ends exactly at from", at(9), from, {{at(9), from, false}}},
      {"starts exactly at to", to, at(12), {{to, at(12), false}}},
      {"wholly before", at(8), at(9), {{at(8), at(9), false}}},
      {"wholly after", at(12), at(13), {{at(12), at(13), false}}},
  };
  for (const auto& c : cases) {
    // The expected ids count from 1 in each case. That works because SQLite numbers rows from 1
    // again once a table without AUTOINCREMENT is empty.
    execute_or_throw(db, "DELETE FROM activity_sessions");
    record(c.start, c.end);
    const auto totals_before = day_summary(db, at(0), at(24)).value().apps;
    ASSERT_TRUE(assign_project(db, from, to, project)) << c.label;

    std::vector<Row> expected;
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      const auto& part = c.parts[i];
      // Durations are whole seconds rounded down: the part from 11:00 to 12:00 plus 500 ms lasts
      // 3,600,500 ms and is stored as 3600. A project of 0 stands for none.
      expected.push_back({static_cast<std::int64_t>(i) + 1, app, part.start, part.end, (part.end - part.start) / 1000,
                          part.assigned ? project : 0});
    }
    EXPECT_THAT(all_sessions(db), ElementsAreArray(expected)) << c.label;
    const auto totals_after = day_summary(db, at(0), at(24)).value().apps;
    // Equal sizes must be certain before the loop indexes both lists.
    ASSERT_EQ(totals_after.size(), totals_before.size()) << c.label;
    for (std::size_t i = 0; i < totals_after.size(); ++i)
      EXPECT_EQ(totals_after[i].seconds, totals_before[i].seconds) << c.label << ": the application's time is kept";
  }
}

// The tracker moves the end of the row it opened; after a split that row must
// be the latest part, or the time after the edge would be counted twice.
TEST_F(Assignment, TheOpenRowKeepsTheLatestPartSoMovingItsEndCountsNothingTwice) {
  record(at(9), at(10));
  const std::int64_t open_row = 1;
  // Row 1 now runs from 9:30 to 10:00, with 9:00 to 9:15 and 9:15 to 9:30 split off. Moving its
  // end to 11:00 gives 90 + 15 + 15 = 120 minutes. Had row 1 kept the earliest part, the same move
  // would give 120 + 15 + 30 = 165.
  ASSERT_TRUE(assign_project(db, at(9, 15), at(9, 30), project));
  ASSERT_TRUE(set_session_end(db, open_row, at(11)));  // the tracker's next extension
  EXPECT_EQ(query_int(db, "SELECT sum(ended_at - started_at) FROM activity_sessions"), 2 * testing::kHour);
  EXPECT_EQ(day_summary(db, at(0), at(24)).value().total_seconds, 2 * 3600);
}

TEST_F(Assignment, ReportsTheTimeChangedAndNoProjectTakesItBack) {
  record(at(9), at(10));
  record(at(10), at(10, 30));
  // The range takes the last 30 minutes of the first session and all 30 of the second. The result
  // is in milliseconds and counts only time whose project changes, so repeating the call yields 0.
  EXPECT_EQ(assign_project(db, at(9, 30), at(10, 30), project).value(), 60 * testing::kMinute);
  EXPECT_EQ(assign_project(db, at(9, 30), at(10, 30), project).value(), 0) << "already the project's";
  // Assigning nullopt clears the project. The half hour from 9:00 had none, so it is not counted
  // although the range covers it.
  EXPECT_EQ(assign_project(db, at(9), at(12), std::nullopt).value(), 60 * testing::kMinute);
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM activity_sessions WHERE project_id IS NOT NULL"), 0);
}

// The session spans all the ranges tried, so a split made before the input was refused would show
// up in the comparison.
TEST_F(Assignment, BadInputChangesNothing) {
  record(at(9), at(12));
  const auto before = all_sessions(db);
  struct Bad {
    std::int64_t from;
    std::int64_t to;
    std::optional<std::int64_t> project;
    const char* error;
  };
  // Each entry breaks one rule only. The fixture's project is the only one, so the id after it
  // does not exist.
  for (const auto& bad : {Bad{at(11), at(10), project, "the range ends before it starts"},
                          Bad{at(10), at(10), project, "the range is empty"},
                          Bad{at(10), at(11), project + 1, "unknown project"}}) {
    auto refused = assign_project(db, bad.from, bad.to, bad.project);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, bad.error);
  }
  EXPECT_EQ(all_sessions(db), before);
}

TEST(Projects, NamesAndColoursAreCheckedAndDeletingKeepsTheTime) {
  FreshDatabase fresh;
  Connection& db = fresh.db;
  const auto app = insert_application(db, "k", "K", "k", "Other", 0).value();
  struct Bad {
    std::string name;
    std::string color;
    const char* error;
  };
  // Length is measured after trimming, and trimming includes the no-break space, so the second
  // name counts as empty. The limit is 100 bytes, hence the 101. The colour "000000#" has the
  // right length and characters in the wrong order.
  for (const auto& bad : {Bad{"", "#000000", "a project's name must be 1\u2013100 bytes"},
                          Bad{" \u00a0 ", "#000000", "a project's name must be 1\u2013100 bytes"},
                          Bad{std::string(101, 'x'), "#000000", "a project's name must be 1\u2013100 bytes"},
                          Bad{"A", "#00000", "a project's colour must be #rrggbb"},
                          Bad{"A", "000000#", "a project's colour must be #rrggbb"},
                          Bad{"A", "#00000g", "a project's colour must be #rrggbb"},
                          Bad{"A", "red", "a project's colour must be #rrggbb"}}) {
    auto refused = create_project(db, bad.name, bad.color, 0);
    ASSERT_FALSE(refused.has_value()) << bad.name << " " << bad.color;
    EXPECT_EQ(refused.error().message, bad.error);
  }

  const auto acme = create_project(db, "  \u00c9cole Acme ", "#AABBCC", 5).value();
  // The clash is found although the stored name was given with outer spaces and the case differs,
  // even for É, which ASCII-only folding would miss. The message quotes the name as the caller
  // wrote it.
  EXPECT_EQ(create_project(db, "\u00e9COLE ACME", "#000000", 6).error().message,
            "a project named \u00e9COLE ACME already exists");
  const auto zeta = create_project(db, "zeta", "#000000", 6).value();
  EXPECT_EQ(rename_project(db, zeta, "\u00c9COLE acme").error().message, "a project named \u00c9COLE acme already exists");
  ASSERT_TRUE(rename_project(db, acme, "\u00c9cole ACME")) << "its own name in another case";
  ASSERT_TRUE(recolor_project(db, zeta, "#0A0B0C"));
  ASSERT_TRUE(set_project_archived(db, zeta, true));
  // Lower-cased, zeta starts with byte 0x7A and École with 0xC3, so zeta comes first. Archived
  // projects are still listed, and colours are stored in lower case.
  EXPECT_EQ(list_projects(db).value(),
            (std::vector<Project>{{zeta, "zeta", "#0a0b0c", true, 6}, {acme, "\u00c9cole ACME", "#aabbcc", false, 5}}))
      << "by their lower-cased names' bytes";
  // Unlike the setters for applications, these report an id that does not exist as an error.
  for (auto result : {rename_project(db, 99, "x"), recolor_project(db, 99, "#000000"), set_project_archived(db, 99, true),
                      delete_project(db, 99)})
    EXPECT_EQ(result.error().message, "unknown project");

  const auto id = insert_session(db, app, at(9)).value();
  ASSERT_TRUE(set_session_end(db, id, at(10)));
  ASSERT_TRUE(assign_project(db, at(9), at(10), acme));
  // Deleting a project clears it from its sessions but keeps the rows, here a full hour.
  ASSERT_TRUE(delete_project(db, acme));
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM activity_sessions WHERE project_id IS NULL AND ended_at - started_at = 3600000"), 1);
}

// The fixture's project has the earliest creation time, 0, yet leads because it was given time.
// The two never used follow, newest first. The archived one is left out although its session is
// the latest.
TEST_F(Assignment, RecentProjectsAreTheLastGivenTimeThenTheNewestAndNeverArchived) {
  const auto older = create_project(db, "Older", "#000000", 1).value();
  const auto newer = create_project(db, "Newer", "#000000", 2).value();
  const auto archived = create_project(db, "Archived", "#000000", 3).value();
  const auto used_long_ago = create_project(db, "Long ago", "#000000", 4).value();
  record(at(9), at(10));
  record(at(11), at(12));
  record(at(13), at(14));
  ASSERT_TRUE(assign_project(db, at(9), at(10), used_long_ago));
  ASSERT_TRUE(assign_project(db, at(11), at(12), project));
  ASSERT_TRUE(assign_project(db, at(13), at(14), archived));
  ASSERT_TRUE(set_project_archived(db, archived, true));

  auto ids = [&](std::int64_t limit) {
    std::vector<std::int64_t> result;
    const auto recent = recent_projects(db, limit);
    for (const auto& p : recent.value()) result.push_back(p.id);
    return result;
  };
  EXPECT_EQ(ids(10), (std::vector<std::int64_t>{project, used_long_ago, newer, older}));
  EXPECT_EQ(ids(2), (std::vector<std::int64_t>{project, used_long_ago}));
}

}  // namespace
}  // namespace hourloom
