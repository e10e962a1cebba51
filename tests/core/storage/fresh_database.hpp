#pragma once

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/storage/database.hpp"
#include "core/storage/sessions.hpp"
#include "headless/temp_dir.hpp"

namespace hourloom {

// Found by argument lookup, so failed expectations show the rows.
inline void PrintTo(const ClippedSession& s, std::ostream* out) {
  *out << "app " << s.application_id << " [" << s.start_ms << ", " << s.end_ms << ")";
}

}  // namespace hourloom

namespace hourloom::testing {

// A newly created hourloom.db (schema version 1) in its own temporary directory.
struct FreshDatabase {
  TempDir dir;
  Connection db = open_or_throw(dir);

  static Connection open_or_throw(const TempDir& where) {
    auto opened = open_database(where.path());
    if (!opened) throw std::runtime_error(opened.error().message);
    return std::move(*opened);
  }
};

// The first column of the first row of a query that must succeed and return a row.
inline std::int64_t query_int(Connection& db, const char* sql) {
  auto statement = db.prepare(sql);
  if (!statement) throw std::runtime_error(statement.error().message);
  auto row = statement->step();
  if (!row || !*row) throw std::runtime_error(std::string("no row from: ") + sql);
  return statement->column_int64(0);
}

inline void execute_or_throw(Connection& db, const char* sql) {
  if (auto done = db.execute_batch(sql); !done) throw std::runtime_error(done.error().message);
}

constexpr std::int64_t kMinute = 60 * 1000;
constexpr std::int64_t kHour = 60 * kMinute;
// A day far from the epoch, so negative or zero times cannot hide mistakes.
constexpr std::int64_t kDay = 1700006400000;

// An instant on that day.
constexpr std::int64_t at(std::int64_t hour, std::int64_t minute = 0) { return kDay + hour * kHour + minute * kMinute; }

// A row of activity_sessions as stored, for comparing whole tables.
struct SessionRow {
  std::int64_t id = 0;
  std::int64_t application_id = 0;
  std::int64_t started_at = 0;
  std::int64_t ended_at = 0;
  std::int64_t duration_seconds = 0;
  std::int64_t project_id = 0;  // 0 for NULL
  bool operator==(const SessionRow&) const = default;
  bool zero_length() const { return started_at == ended_at; }
};

// Found by argument lookup, so failed expectations show the rows (times relative to kDay).
inline void PrintTo(const SessionRow& r, std::ostream* out) {
  *out << "#" << r.id << " app " << r.application_id << " [" << r.started_at - kDay << ", " << r.ended_at - kDay
       << "] (day-relative ms) " << r.duration_seconds << "s project " << r.project_id;
}

inline std::vector<SessionRow> all_sessions(Connection& db) {
  auto statement = db.prepare(
      "SELECT id, application_id, started_at, ended_at, duration_seconds, ifnull(project_id, 0) "
      "FROM activity_sessions ORDER BY id");
  if (!statement) throw std::runtime_error(statement.error().message);
  std::vector<SessionRow> rows;
  while (statement->step().value()) {
    rows.push_back({statement->column_int64(0), statement->column_int64(1), statement->column_int64(2),
                    statement->column_int64(3), statement->column_int64(4), statement->column_int64(5)});
  }
  return rows;
}

}  // namespace hourloom::testing
