#pragma once

#include <cstdint>
#include <vector>

#include "core/storage/database.hpp"

namespace hourloom {

// A stored session cut to a query window.
struct ClippedSession {
  std::int64_t application_id = 0;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  bool operator==(const ClippedSession&) const = default;
};

Result<std::int64_t> insert_session(Connection& db, std::int64_t application_id, std::int64_t at);
// Replaces the end (it may move backwards) but never sets it before the start.
Result<void> set_session_end(Connection& db, std::int64_t session_id, std::int64_t at);
// Sessions overlapping [from, to), clipped to it, by unclipped start.
Result<std::vector<ClippedSession>> sessions_in_window(Connection& db, std::int64_t from, std::int64_t to);

// The window query itself, for callers that consume rows without collecting them.
// The unary pluses keep SQLite off the started_at index: walking it for
// "started_at < to" visits every session before the window, so today's window
// would read the whole table. On the ended_at index "ended_at > from" reads only
// the window's rows and the later ones, and nearly every window asked for is recent.
inline constexpr const char* kSessionsInWindow =
    "SELECT application_id, MAX(started_at, ?1), MIN(ended_at, ?2) FROM activity_sessions "
    "WHERE +started_at < ?2 AND ended_at > ?1 ORDER BY +started_at";

template <class Visit>
Result<void> for_each_session_in_window(Connection& db, std::int64_t from, std::int64_t to, Visit&& visit) {
  auto statement = db.prepare_cached(kSessionsInWindow);
  if (!statement) return std::unexpected(statement.error());
  statement->bind(1, from).bind(2, to);
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
    visit(ClippedSession{statement->column_int64(0), statement->column_int64(1), statement->column_int64(2)});
  }
}

}  // namespace hourloom
