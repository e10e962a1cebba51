#include "core/storage/sessions.hpp"

namespace hourloom {

namespace {

constexpr const char* kInsertSession =
    "INSERT INTO activity_sessions (application_id, started_at, ended_at, duration_seconds) VALUES (?1, ?2, ?2, 0)";
constexpr const char* kSetSessionEnd =
    "UPDATE activity_sessions SET ended_at = MAX(started_at, ?2), "
    "duration_seconds = (MAX(started_at, ?2) - started_at) / 1000 WHERE id = ?1";

}  // namespace

Result<std::int64_t> insert_session(Connection& db, std::int64_t application_id, std::int64_t at) {
  auto statement = db.prepare(kInsertSession);
  if (!statement) return std::unexpected(statement.error());
  if (auto done = statement->bind(1, application_id).bind(2, at).run(); !done) return std::unexpected(done.error());
  return db.last_insert_rowid();
}

Result<void> set_session_end(Connection& db, std::int64_t session_id, std::int64_t at) {
  auto statement = db.prepare(kSetSessionEnd);
  if (!statement) return std::unexpected(statement.error());
  return statement->bind(1, session_id).bind(2, at).run();
}

Result<std::vector<ClippedSession>> sessions_in_window(Connection& db, std::int64_t from, std::int64_t to) {
  std::vector<ClippedSession> sessions;
  auto done = for_each_session_in_window(db, from, to, [&](const ClippedSession& s) { sessions.push_back(s); });
  if (!done) return std::unexpected(done.error());
  return sessions;
}

}  // namespace hourloom
