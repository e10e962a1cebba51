/*
 * Checks what opening the database guarantees: the directory and schema exist, the connection's
 * settings are in force, and stored durations are repaired. Failures must come back as errors with
 * a clear message and leave an existing file as it was. Most tests go through open_database, while
 * raw connections prepare or inspect a file without triggering the migration. The last test covers
 * the constraints the schema itself enforces.
 */
#include "core/storage/database.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/storage/applications.hpp"
#include "core/storage/sessions.hpp"
#include "headless/temp_dir.hpp"

namespace hourloom {
namespace {

using testing::TempDir;

std::int64_t count(Connection& db, const char* sql) {
  auto statement = db.prepare(sql);
  EXPECT_TRUE(statement.has_value());
  EXPECT_TRUE(statement->step().value_or(false));
  return statement->column_int64(0);
}

Connection open_or_die(const std::filesystem::path& dir) {
  auto db = open_database(dir);
  if (!db) throw std::runtime_error(db.error().message);
  return std::move(*db);
}

// Opens the file directly, so no schema is created and no version is changed. The file is created
// if absent, but its directory must exist.
Connection raw_connection(const std::filesystem::path& file) {
  auto db = Connection::open(file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!db) throw std::runtime_error(db.error().message);
  return std::move(*db);
}

TEST(OpenDatabase, FirstStartCreatesDirectoryAndTheCurrentSchema) {
  TempDir tmp;
  // Two levels are missing, so creating only the last directory would not be enough.
  const auto dir = tmp.path() / "nested" / "org.hourloom.Hourloom";
  auto db = open_or_die(dir);

  EXPECT_TRUE(std::filesystem::exists(dir / "hourloom.db"));
  EXPECT_EQ(schema_version(db).value(), kSchemaVersion);
  EXPECT_EQ(count(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"), 7);
  EXPECT_EQ(count(db, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_sessions_%'"), 4);
  EXPECT_EQ(count(db, "SELECT count(*) FROM settings"), 0);
  // SQLite keeps foreign key enforcement and the busy timeout per connection, not in the file, so
  // each opening has to set them again. WAL mode, in contrast, stays with the file.
  EXPECT_EQ(count(db, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(count(db, "PRAGMA busy_timeout"), 3000);
  auto mode = db.prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode->step().value());
  EXPECT_EQ(mode->column_text(0), "wal");
}

// The first connection closes at the end of the block, and opening again does the repair. Row 1
// lasts 5999 ms but says 0 seconds and becomes 5, rounded down; row 2 is already right at 6.
TEST(OpenDatabase, ReopenRepairsDurationsAndKeepsCorrectRows) {
  TempDir tmp;
  {
    auto db = open_or_die(tmp.path());
    ASSERT_TRUE(db.execute_batch(
        "INSERT INTO applications (id, exe_key, display_name, executable_path, first_seen_at) VALUES (1, 'k', 'n', 'p', 0);"
        "INSERT INTO activity_sessions (id, application_id, started_at, ended_at, duration_seconds) VALUES (1, 1, 0, 5999, 0);"
        "INSERT INTO activity_sessions (id, application_id, started_at, ended_at, duration_seconds) VALUES (2, 1, 0, 6000, 6);"));
  }
  auto db = open_or_die(tmp.path());
  EXPECT_EQ(count(db, "SELECT duration_seconds FROM activity_sessions WHERE id = 1"), 5);
  EXPECT_EQ(count(db, "SELECT duration_seconds FROM activity_sessions WHERE id = 2"), 6);
}

// The planted table makes the migration fail on a name it wants to create. Version 0 and a single
// table afterwards prove that nothing of the attempt was kept.
TEST(OpenDatabase, MigrationRollsBackWhenATableAlreadyExists) {
  TempDir tmp;
  {
    auto raw = raw_connection(tmp.path() / "hourloom.db");
    ASSERT_TRUE(raw.execute_batch("CREATE TABLE applications (x INTEGER);"));
  }
  auto failed = open_database(tmp.path());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "table applications already exists");

  auto raw = raw_connection(tmp.path() / "hourloom.db");
  EXPECT_EQ(schema_version(raw).value(), 0);
  EXPECT_EQ(count(raw, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"), 1);
}

TEST(OpenDatabase, DirectoryInPlaceOfTheFileFailsWithSqliteMessage) {
  TempDir tmp;
  std::filesystem::create_directory(tmp.path() / "hourloom.db");
  auto failed = open_database(tmp.path());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "unable to open database file");
}

TEST(OpenDatabase, FileInPlaceOfTheDirectoryFails) {
  TempDir tmp;
  std::ofstream(tmp.path() / "not-a-dir") << "x";
  EXPECT_FALSE(open_database(tmp.path() / "not-a-dir" / "data").has_value());
}

TEST(OpenDatabase, PathWithANulCharacterIsRefused) {
  TempDir tmp;
  // The length is given because a string built from the literal alone would end at the NUL,
  // leaving just "data". In full it is 4 + 1 + 3 = 8 characters.
  auto failed = open_database(tmp.path() / std::string("data\0dir", 8));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "the database path contains a NUL character");
}

TEST(Constraints, EndBeforeStartIsRejectedAndForeignKeysCascade) {
  TempDir tmp;
  auto db = open_or_die(tmp.path());
  const auto app = insert_application(db, "k", "n", "p", "Other", 0).value();
  auto bad = db.execute_batch(
      "INSERT INTO activity_sessions (application_id, started_at, ended_at, duration_seconds) VALUES (1, 10, 5, 0)");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "CHECK constraint failed: ended_at >= started_at");
  EXPECT_EQ(count(db, "SELECT count(*) FROM activity_sessions"), 0);

  // The application is the only row, so the next id refers to nothing and the foreign key rejects
  // the session.
  auto orphan = insert_session(db, app + 1, 0);
  ASSERT_FALSE(orphan.has_value());
  EXPECT_EQ(orphan.error().message, "FOREIGN KEY constraint failed");

  ASSERT_TRUE(insert_session(db, app, 0));
  ASSERT_TRUE(insert_session(db, app, 10));
  // Removing the application must take both of its sessions with it, which SQLite does only while
  // foreign keys are switched on.
  ASSERT_TRUE(db.execute_batch("DELETE FROM applications"));
  EXPECT_EQ(count(db, "SELECT count(*) FROM activity_sessions"), 0);
}

}  // namespace
}  // namespace hourloom
