/*
 * Boils a database's state down to values a test can compare: a hash of its visible rows, SQLite's
 * integrity text, and counts of broken references and wrong durations. The hash reads through the
 * raw handle, while the other checks prepare their statements through Connection. A statement that
 * cannot be prepared throws, except in integrity_report, which returns the message as its report.
 */
#include "verify.hpp"

#include <stdexcept>

namespace hourloom::reliability {

namespace {

// The hash depends on row order, so each query sorts by a key.
constexpr const char* kVisibleRows[] = {
    "SELECT id, application_id, started_at, ended_at, project_id FROM activity_sessions ORDER BY id",
    "SELECT id, exe_key, display_name, executable_path, category, excluded, hex(icon_png), first_seen_at "
    "FROM applications ORDER BY id",
    "SELECT key, value FROM settings ORDER BY key",
};

constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

void mix(std::uint64_t& hash, const unsigned char* bytes, int size) {
  // XOR comes before the multiplication, as in FNV-1a, and the product wraps modulo 2^64. A size
  // of 0 leaves the hash alone, so the null text of a NULL column is not read.
  for (int i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * kFnvPrime;
}

std::int64_t single_integer(Connection& db, const char* sql) {
  auto statement = db.prepare(sql);
  if (!statement) throw std::runtime_error(std::string(sql) + ": " + statement.error().message);
  auto row = statement->step();
  if (!row || !*row) throw std::runtime_error(std::string(sql) + ": no answer");
  return statement->column_int64(0);
}

}  // namespace

std::uint64_t content_fingerprint(sqlite3* db) {
  std::uint64_t hash = kFnvOffset;
  for (const char* sql : kVisibleRows) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(db));
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      const int columns = sqlite3_column_count(statement);
      for (int c = 0; c < columns; ++c) {
        const unsigned char type = static_cast<unsigned char>(sqlite3_column_type(statement, c));
        // The type is read before column_text, which may convert the value. Hashing it keeps the
        // integer 1 apart from the text "1", and NULL apart from empty text.
        mix(hash, &type, 1);
        mix(hash, sqlite3_column_text(statement, c), sqlite3_column_bytes(statement, c));
        const unsigned char separator = 0x1f;
        mix(hash, &separator, 1);
      }
    }
    // The message is copied before finalize, and the throw waits until after it so that the
    // statement is released.
    const std::string error = rc == SQLITE_DONE ? std::string() : sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    if (!error.empty()) throw std::runtime_error(std::string(sql) + ": " + error);
    const unsigned char table_end = 0x1e;
    mix(hash, &table_end, 1);
  }
  return hash;
}

std::string integrity_report(Connection& db) {
  auto statement = db.prepare("PRAGMA integrity_check");
  if (!statement) return statement.error().message;
  std::string report;
  for (auto row = statement->step(); row && *row; row = statement->step()) {
    if (!report.empty()) report += "; ";
    report += statement->column_text(0);
  }
  return report;
}

std::int64_t foreign_key_violations(Connection& db) {
  auto statement = db.prepare("PRAGMA foreign_key_check");
  if (!statement) throw std::runtime_error("foreign_key_check: " + statement.error().message);
  std::int64_t count = 0;
  for (auto row = statement->step(); row && *row; row = statement->step()) ++count;
  return count;
}

std::int64_t wrong_durations(Connection& db) {
  // SQLite truncates integer division, so a row of 1999 ms must store 1.
  return single_integer(db,
                        "SELECT count(*) FROM activity_sessions WHERE duration_seconds != (ended_at - started_at) / 1000");
}

}  // namespace hourloom::reliability
