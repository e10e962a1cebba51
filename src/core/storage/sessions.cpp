#include "core/storage/sessions.hpp"

#include <algorithm>

namespace hourloom {

namespace {

// A new session's project: the current one while its day lasts, else its
// application's default, else its category's, else none. The current
// project's setting reads "<id>,<until ms>" (parse_current_project).
constexpr const char* kInsertSession =
    "INSERT INTO activity_sessions (application_id, started_at, ended_at, duration_seconds, project_id) "
    "VALUES (?1, ?2, ?2, 0, coalesce("
    "(SELECT p.id FROM settings AS s JOIN projects AS p"
    " ON p.id = CAST(substr(s.value, 1, instr(s.value, ',') - 1) AS INTEGER)"
    " WHERE s.key = 'current_project' AND ?2 < CAST(substr(s.value, instr(s.value, ',') + 1) AS INTEGER)),"
    "(SELECT default_project_id FROM applications WHERE id = ?1),"
    "(SELECT c.project_id FROM category_projects AS c JOIN applications AS a ON a.category = c.category WHERE a.id = ?1)))";
constexpr const char* kSetSessionEnd =
    "UPDATE activity_sessions SET ended_at = MAX(started_at, ?2), "
    "duration_seconds = (MAX(started_at, ?2) - started_at) / 1000 WHERE id = ?1";

}  // namespace

Result<std::int64_t> insert_session(Connection& db, std::int64_t application_id, std::int64_t at) {
  auto statement = db.prepare(kInsertSession);
  if (!statement) return pass_on(statement);
  if (auto done = statement->bind(1, application_id).bind(2, at).run(); !done) return pass_on(done);
  return db.last_insert_rowid();
}

Result<void> set_session_end(Connection& db, std::int64_t session_id, std::int64_t at) {
  auto statement = db.prepare(kSetSessionEnd);
  if (!statement) return pass_on(statement);
  return statement->bind(1, session_id).bind(2, at).run();
}

Result<std::vector<ClippedSession>> sessions_in_window(Connection& db, std::int64_t from, std::int64_t to) {
  std::vector<ClippedSession> sessions;
  auto done = for_each_session_in_window(db, from, to, [&](const ClippedSession& s) { sessions.push_back(s); });
  if (!done) return pass_on(done);
  return sessions;
}

Result<std::int64_t> earliest_start_across(Connection& db, std::int64_t at) {
  auto statement = db.prepare_cached(kEarliestStartAcross);
  if (!statement) return pass_on(statement);
  statement->bind(1, at);
  auto row = statement->step();
  if (!row) return pass_on(row);
  // An aggregate always yields its row.
  return *row ? statement->column_int64(0) : at;
}

SessionWindowScan::~SessionWindowScan() { end_snapshot(); }

Result<void> SessionWindowScan::begin_snapshot() {
  if (owns_snapshot_ || db_->in_transaction()) return {};
  if (auto done = db_->execute_batch("BEGIN"); !done) return done;
  owns_snapshot_ = true;
  return {};
}

void SessionWindowScan::end_snapshot() noexcept {
  if (!owns_snapshot_) return;
  owns_snapshot_ = false;
  if (!db_->in_transaction()) return;
  // COMMIT rather than ROLLBACK: anything a visit wrote stays, as it would have without the snapshot.
  if (!db_->execute_batch("COMMIT")) (void)db_->execute_batch("ROLLBACK");
}

Result<sqlite::Statement> SessionWindowScan::begin_window(std::int64_t from, std::int64_t to) {
  // Whatever happens below, the carried bound belongs to the window read before this one.
  const std::optional<Carried> carried = std::exchange(carried_, std::nullopt);
  if (auto done = begin_snapshot(); !done) return pass_on(done);

  std::int64_t lowest_start = from;
  if (carried && carried->at == from) {
    lowest_start = carried->lowest_start;
  } else {
    auto found = earliest_start_across(*db_, from);
    if (!found) return pass_on(found);
    lowest_start = *found;
  }

  auto statement = db_->prepare_cached(kSessionsInWindow);
  if (!statement) return pass_on(statement);
  statement->bind(1, from).bind(2, to).bind(3, lowest_start);
  window_ = Window{from, to, lowest_start, to};
  return statement;
}

void SessionWindowScan::note(const ClippedSession& session) {
  // Only a session reaching `to` can run across it. Its clipped start is its real start
  // unless clipping moved it up to `from`; then all that is known is the query's bound.
  if (session.end_ms != window_.to) return;
  const std::int64_t start = session.start_ms == window_.from ? window_.lowest_start : session.start_ms;
  window_.next_lowest_start = std::min(window_.next_lowest_start, start);
}

void SessionWindowScan::end_window() {
  // A session across the end of an inverted window need not overlap the window itself,
  // so its rows say nothing about the next one.
  if (window_.from <= window_.to) carried_ = Carried{window_.to, window_.next_lowest_start};
}

}  // namespace hourloom
