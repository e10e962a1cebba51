/*
 * Builds database files the way earlier schema versions left them, opens them through
 * open_database and checks that the upgrade loses nothing. Setup goes through a raw connection
 * that skips the upgrade, held in an inner scope so that it is gone before open_database takes the
 * same file. The columns and rows recorded beforehand are then compared with the same columns read
 * afterwards. Further tests check totals over a year of sessions, the refusal of a file from a
 * newer schema and a step that fails halfway.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/storage/database.hpp"
#include "fresh_database.hpp"
#include "headless/temp_dir.hpp"

namespace hourloom {
namespace {

using testing::execute_or_throw;
using testing::query_int;
using testing::TempDir;

// Databases as each earlier release of the program left them: its schema
// exactly as it created it, and rows of every kind it stored.
constexpr const char* kVersion1 =
    "CREATE TABLE applications ("
    " id INTEGER PRIMARY KEY, exe_key TEXT NOT NULL UNIQUE, display_name TEXT NOT NULL,"
    " executable_path TEXT NOT NULL, category TEXT NOT NULL DEFAULT 'Other', excluded INTEGER NOT NULL DEFAULT 0,"
    " icon_png BLOB, first_seen_at INTEGER NOT NULL);"
    "CREATE TABLE projects (id INTEGER PRIMARY KEY, name TEXT NOT NULL, color TEXT NOT NULL, created_at INTEGER NOT NULL);"
    "CREATE TABLE activity_sessions ("
    " id INTEGER PRIMARY KEY,"
    " application_id INTEGER NOT NULL REFERENCES applications(id) ON DELETE CASCADE,"
    " started_at INTEGER NOT NULL, ended_at INTEGER NOT NULL, duration_seconds INTEGER NOT NULL,"
    " project_id INTEGER REFERENCES projects(id) ON DELETE SET NULL,"
    " CHECK (ended_at >= started_at));"
    "CREATE INDEX idx_sessions_started ON activity_sessions(started_at);"
    "CREATE INDEX idx_sessions_ended ON activity_sessions(ended_at);"
    "CREATE INDEX idx_sessions_app ON activity_sessions(application_id);"
    "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "INSERT INTO applications VALUES (1, 'c:\\program files\\editor\\editor.exe', 'Editor', "
    " 'C:\\Program Files\\Editor\\editor.exe', 'Development', 0, x'89504E470D0A1A0A', 1700000000000);"
    "INSERT INTO applications VALUES (2, '/usr/bin/firefox', 'Firefox', '/usr/bin/firefox', 'Browsing', 1, NULL, 1700000001000);"
    "INSERT INTO applications VALUES (3, 'chat', 'Caf\xC3\xA9 Chat', 'chat', 'Other', 0, NULL, 1700000002000);"
    "INSERT INTO projects VALUES (1, 'Kept from before', '#112233', 1700000000000);"
    "INSERT INTO activity_sessions VALUES (1, 1, 1700006400000, 1700006460000, 60, NULL);"
    "INSERT INTO activity_sessions VALUES (2, 2, 1700006460000, 1700006460000, 0, NULL);"
    "INSERT INTO activity_sessions VALUES (3, 3, 1700006460000, 1700010000500, 3540, 1);"
    "INSERT INTO settings VALUES ('tracking_consented', '1'), ('theme', 'dark'), ('idle_threshold_ms', '600000'),"
    " ('widget_position', '10,20'), ('sync_folder', '/home/u/Sync'), ('device_name', 'LAPTOP');"
    "PRAGMA user_version = 1;";

// The version only labels the failure trace; the schema version in the file comes from the SQL,
// which sets user_version itself.
struct Fixture {
  std::int64_t version;
  const char* sql;
};

constexpr Fixture kFixtures[] = {
    {0, ""},  // a file created empty, as by a start that ended before its first step
    {1, kVersion1},
};

// Opens the file without open_database, so no upgrade runs and the test sees or writes the schema
// exactly as it stands. The directory and the file are created if they are missing.
Connection raw(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  auto db = Connection::open((dir / kDatabaseFileName).string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!db) throw std::runtime_error(db.error().message);
  return std::move(*db);
}

// Returns the first column of each row as text. Callers assemble their SQL at run time, so the
// error carries the statement along.
std::vector<std::string> texts(Connection& db, const std::string& sql) {
  auto statement = db.prepare(sql.c_str());
  if (!statement) throw std::runtime_error(statement.error().message + " in " + sql);
  std::vector<std::string> rows;
  while (statement->step().value()) rows.push_back(statement->column_text(0));
  return rows;
}

// Every row of every table, each value quoted as SQL text, restricted to the
// columns the table had before: what an upgrade must keep exactly.
using Dump = std::map<std::string, std::vector<std::string>>;
using Columns = std::map<std::string, std::vector<std::string>>;

// Keeps column names in table order, without types or constraints. Two results are equal when both
// databases have the same tables with the same columns in the same order.
Columns columns_of(Connection& db) {
  Columns columns;
  for (const auto& table : texts(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))
    columns[table] = texts(db, "SELECT name FROM pragma_table_info('" + table + "')");
  return columns;
}

// Selects only the columns passed in, not those the database has now, so columns added by an
// upgrade do not disturb the comparison. Ordering by rowid makes the row order repeatable.
Dump dump(Connection& db, const Columns& columns) {
  Dump out;
  for (const auto& [table, names] : columns) {
    std::string row = "''";
    // For the settings row theme, dark this yields 'theme'|'dark'|. quote() turns NULL into the
    // word NULL and a blob into hex; a bare NULL would make the whole concatenation NULL and hide
    // the other columns. The bar keeps neighbouring values apart.
    for (const auto& name : names) row += " || quote(" + name + ") || '|'";
    out[table] = texts(db, "SELECT " + row + " FROM " + table + " ORDER BY rowid");
  }
  return out;
}

TEST(SchemaUpgrade, EveryEarlierVersionOpensAtTheCurrentOneWithEveryRowKept) {
  for (const auto& fixture : kFixtures) {
    SCOPED_TRACE("from version " + std::to_string(fixture.version));
    TempDir tmp;
    Columns before_columns;
    Dump before;
    {
      auto old = raw(tmp.path());
      execute_or_throw(old, fixture.sql);
      // Taken before the upgrade: these columns decide what both dumps read, so the old and the
      // new one are comparable.
      before_columns = columns_of(old);
      before = dump(old, before_columns);
    }
    auto opened = open_database(tmp.path());
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    Connection& db = *opened;
    EXPECT_EQ(schema_version(db).value(), kSchemaVersion);
    // A table that had been dropped or had lost one of its old columns would make the query inside
    // dump fail and throw, so that is caught here as well.
    EXPECT_EQ(dump(db, before_columns), before);

    // The columns a later step added read as their defaults on old rows.
    const auto now = columns_of(db);
    for (const char* table : {"projects", "applications", "activity_sessions", "settings", "category_projects",
                              "away_gaps", "away_entries"})
      EXPECT_TRUE(now.contains(table)) << table;
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM projects WHERE archived != 0"), 0);
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM applications WHERE default_project_id IS NOT NULL"), 0);
    for (const char* table : {"category_projects", "away_gaps", "away_entries"})
      EXPECT_EQ(query_int(db, ("SELECT count(*) FROM " + std::string(table)).c_str()), 0) << table;

    // The upgraded file is the same as a new one, table for table and column for column.
    testing::FreshDatabase fresh;
    EXPECT_EQ(now, columns_of(fresh.db));
  }
}

// The generated index i runs from 0 to 14,599: i / 40 is the day, i % 40 the place within it, and
// 1 + i % 3 the application. For i = 41 that is day 1, second session, application 3, starting 9
// hours and 6 minutes into the day and lasting 360 s.
TEST(SchemaUpgrade, AYearOfSessionsFromThePreviousVersionKeepsEveryTotal) {
  TempDir tmp;
  {
    auto old = raw(tmp.path());
    execute_or_throw(old, kVersion1);
    // A year of a working day: 40 sessions of six minutes each day, cycling the three applications.
    execute_or_throw(old,
                     "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 365 * 40 - 1) "
                     "INSERT INTO activity_sessions (application_id, started_at, ended_at, duration_seconds) "
                     "SELECT 1 + i % 3, 1700006400000 + (i / 40) * 86400000 + 32400000 + (i % 40) * 360000, "
                     "1700006400000 + (i / 40) * 86400000 + 32400000 + (i % 40) * 360000 + 360000, 360 FROM n");
  }
  auto opened = open_database(tmp.path());
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  // The 3 are the sessions kVersion1 already holds.
  EXPECT_EQ(query_int(*opened, "SELECT count(*) FROM activity_sessions"), 365 * 40 + 3);
  // Those three add 60, 0 and 3540 s to the generated total; the last one lasts 3,540.5 s and is
  // stored truncated.
  EXPECT_EQ(query_int(*opened, "SELECT sum(duration_seconds) FROM activity_sessions"), 365 * 40 * 360 + 60 + 3540);
  // Only the third session of kVersion1 has a project; the generated rows leave it NULL, and the
  // upgrade must not fill it in.
  EXPECT_EQ(query_int(*opened, "SELECT count(*) FROM activity_sessions WHERE project_id IS NOT NULL"), 1);
}

// Binary mode keeps Windows from translating line endings, so the comparison is byte for byte.
std::string file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SchemaUpgrade, ANewerDatabaseIsRefusedAndLeftUntouched) {
  TempDir tmp;
  {
    auto newer = raw(tmp.path());
    // The stored duration of 9 does not fit a session of 2,500 ms. A step that recomputed
    // durations would write 2 and so change the file.
    execute_or_throw(newer, "CREATE TABLE activity_sessions (started_at INTEGER, ended_at INTEGER, duration_seconds INTEGER);"
                            "INSERT INTO activity_sessions VALUES (0, 2500, 9);");
    execute_or_throw(newer, ("PRAGMA user_version = " + std::to_string(kSchemaVersion + 1)).c_str());
  }
  // Read once the writing connection is out of scope, so the bytes are those open_database will
  // find.
  const auto before = file_bytes(tmp.path() / kDatabaseFileName);

  auto refused = open_database(tmp.path());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "the database was written by a newer version of Hourloom (schema " +
                                         std::to_string(kSchemaVersion + 1) + "; this version reads up to " +
                                         std::to_string(kSchemaVersion) + "); it was left unchanged");
  EXPECT_EQ(file_bytes(tmp.path() / kDatabaseFileName), before);
}

TEST(SchemaUpgrade, AFailedStepLeavesTheVersionItFound) {
  TempDir tmp;
  {
    auto old = raw(tmp.path());
    // Leaves a valid version 1 file, so the upgrade starts normally and fails only when it meets
    // the table added next.
    execute_or_throw(old, kVersion1);
    // Something of the next step's already there: the step cannot run whole.
    execute_or_throw(old, "CREATE TABLE away_gaps (x INTEGER);");
  }
  auto failed = open_database(tmp.path());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "table away_gaps already exists");

  // Opened raw, because open_database would try the same step again and fail before anything could
  // be inspected.
  auto db = raw(tmp.path());
  EXPECT_EQ(schema_version(db).value(), 1);
  // The archived column belongs to the upgrade, so its absence, with the version still at 1, shows
  // that the step was undone as a whole and not left half applied.
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM pragma_table_info('projects') WHERE name = 'archived'"), 0);
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM activity_sessions"), 3);
}

}  // namespace
}  // namespace hourloom
