/*
 * Stores the stretches the tracker did not count and what the user said they were, and works out
 * which ones still need an answer. Gaps and entries share no key: an entry answers a gap by
 * spanning its time, so adding or deleting an entry changes what unanswered_gaps returns while the
 * gap row stays as it was. Window queries return rows whole, even where they reach past the
 * window.
 */
#include "core/storage/away.hpp"

#include "core/storage/projects.hpp"
#include "core/storage/settings.hpp"
#include "core/text.hpp"

namespace hourloom {

namespace {

constexpr const char* kInsertGap = "INSERT INTO away_gaps (started_at, ended_at, reason) VALUES (?1, ?2, ?3)";
// Rows that only touch the window are left out: for the window 200 to 300, a gap from 100 to 200
// fails ended_at > 200, while one from 150 to 250 is returned.
constexpr const char* kGaps =
    "SELECT id, started_at, ended_at, reason, dismissed FROM away_gaps WHERE started_at < ?2 AND ended_at > ?1 "
    "ORDER BY started_at, id";
// One entry must cover the whole gap alone: a gap from 100 to 200 with entries 100 to 150 and 150
// to 200 still counts as unanswered. The reasons written here must match gap_reasons::kAway and
// gap_reasons::kLocked.
constexpr const char* kUnanswered =
    "SELECT g.id, g.started_at, g.ended_at, g.reason, g.dismissed FROM away_gaps AS g "
    "WHERE g.started_at < ?2 AND g.ended_at > ?1 AND g.dismissed = 0 AND g.reason IN ('away', 'locked') "
    "AND g.ended_at - g.started_at >= ?3 AND NOT EXISTS (SELECT 1 FROM away_entries AS e "
    "WHERE e.started_at <= g.started_at AND e.ended_at >= g.ended_at) ORDER BY g.started_at, g.id";
// The settings value is a count in decimal; anything else reads as nothing.
constexpr const char* kLastRecordedMoment =
    "SELECT max(ifnull((SELECT max(ended_at) FROM activity_sessions), 0), "
    "ifnull((SELECT max(ended_at) FROM away_gaps), 0), ifnull((SELECT max(ended_at) FROM away_entries), 0), "
    "ifnull((SELECT CAST(value AS INTEGER) FROM settings WHERE key = ?1), 0))";
// SQLite counts a matched row as changed even when the value stays the same, so dismissing a gap
// twice succeeds.
constexpr const char* kDismiss = "UPDATE away_gaps SET dismissed = 1 WHERE id = ?1";
// Removes only entries wholly inside the new range: adding 100 to 200 deletes 120 to 180 but keeps
// 150 to 250, so stored entries can overlap.
constexpr const char* kReplaceInside = "DELETE FROM away_entries WHERE started_at >= ?1 AND ended_at <= ?2";
constexpr const char* kInsertEntry =
    "INSERT INTO away_entries (started_at, ended_at, label, project_id) VALUES (?1, ?2, ?3, ?4)";
constexpr const char* kDeleteEntry = "DELETE FROM away_entries WHERE id = ?1";
constexpr const char* kEntries =
    "SELECT id, started_at, ended_at, label, project_id FROM away_entries WHERE started_at < ?2 AND ended_at > ?1 "
    "ORDER BY started_at, id";

// Serves both gap queries, so their column lists must keep the same order.
AwayGap read_gap(const sqlite::Statement& statement) {
  return {statement.column_int64(0), statement.column_int64(1), statement.column_int64(2), statement.column_text(3),
          statement.column_int64(4) != 0};
}

AwayEntry read_entry(const sqlite::Statement& statement) {
  AwayEntry entry{statement.column_int64(0), statement.column_int64(1), statement.column_int64(2), statement.column_text(3),
                  std::nullopt};
  // SQLite reads a NULL integer as 0, so without this test "no project" would turn into project 0.
  if (!statement.column_is_null(4)) entry.project_id = statement.column_int64(4);
  return entry;
}

// Runs an UPDATE or DELETE whose single parameter is the id, and turns "no row matched" into the
// given error. The change count belongs to the latest such statement on the connection, so nothing
// may write between the run and the check.
Result<void> run_by_id(Connection& db, const char* sql, std::int64_t id, const char* unknown) {
  auto statement = db.prepare(sql);
  if (!statement) return pass_on(statement);
  if (auto done = statement->bind(1, id).run(); !done) return done;
  if (sqlite3_changes(db.handle()) == 0) return fail(unknown);
  return {};
}

}  // namespace

Result<std::int64_t> record_gap(Connection& db, std::int64_t start, std::int64_t end, std::string_view reason) {
  auto statement = db.prepare_cached(kInsertGap);
  if (!statement) return pass_on(statement);
  if (auto done = statement->bind(1, start).bind(2, end).bind(3, reason).run(); !done) return pass_on(done);
  return db.last_insert_rowid();
}

Result<std::optional<AwayGap>> record_not_running(Connection& db, std::int64_t now_ms) {
  auto statement = db.prepare(kLastRecordedMoment);
  if (!statement) return pass_on(statement);
  statement->bind(1, std::string_view(setting_keys::kLastRunningAt));
  auto row = statement->step();
  if (!row) return pass_on(row);
  // A SELECT without FROM gives one row, so the row flag needs no test. The ifnull calls in the
  // query matter because max with several arguments is NULL as soon as one of them is.
  const std::int64_t last = statement->column_int64(0);
  // Nothing recorded yet is a first start, not a stop; a clock set back leaves nothing to explain.
  if (last <= 0 || now_ms - last < kMinNotRunningMs) return std::optional<AwayGap>{};
  // With last at 1,000,000, a start at 1,059,999 records nothing and one at 1,060,000 records a
  // gap. That gap ends at now_ms and so becomes the latest recorded moment itself; a second call
  // right after adds no other.
  auto id = record_gap(db, last, now_ms, gap_reasons::kNotRunning);
  if (!id) return pass_on(id);
  return std::optional<AwayGap>{AwayGap{*id, last, now_ms, gap_reasons::kNotRunning, false}};
}

Result<std::vector<AwayGap>> gaps_in_window(Connection& db, std::int64_t from, std::int64_t to) {
  auto statement = db.prepare(kGaps);
  if (!statement) return pass_on(statement);
  statement->bind(1, from).bind(2, to);
  return sqlite::collect_rows(*statement, read_gap);
}

Result<std::vector<AwayGap>> unanswered_gaps(Connection& db, std::int64_t from, std::int64_t to, std::int64_t min_ms) {
  auto statement = db.prepare(kUnanswered);
  if (!statement) return pass_on(statement);
  statement->bind(1, from).bind(2, to).bind(3, min_ms);
  return sqlite::collect_rows(*statement, read_gap);
}

Result<void> dismiss_gap(Connection& db, std::int64_t id) { return run_by_id(db, kDismiss, id, "unknown stretch"); }

Result<std::int64_t> add_away_entry(Connection& db, std::int64_t start, std::int64_t end, std::string_view label,
                                    std::optional<std::int64_t> project) {
  if (auto bad = bad_range(start, end)) return fail(*bad);
  const std::string trimmed(trim_unicode_space(label));
  // The limit counts bytes after trimming, not characters: 50 two-byte letters fit, 51 do not.
  if (trimmed.empty() || trimmed.size() > kMaxAwayLabelBytes) return fail("what you were doing must be 1\u2013100 bytes");
  // NUL is valid UTF-8, so it needs a test of its own.
  if (trimmed.find('\0') != std::string::npos || !is_utf8_text(trimmed))
    return fail("what you were doing must be text without NUL characters");
  // The delete and the insert share one transaction, so a failed insert does not cost the user the
  // entries it was to replace.
  auto transaction = sqlite::Transaction::begin(db);
  if (!transaction) return pass_on(transaction);
  if (project) {
    if (auto found = find_project(db, *project); !found) return pass_on(found);
  }
  auto replace = db.prepare(kReplaceInside);
  if (!replace) return pass_on(replace);
  if (auto done = replace->bind(1, start).bind(2, end).run(); !done) return pass_on(done);
  auto insert = db.prepare(kInsertEntry);
  if (!insert) return pass_on(insert);
  insert->bind(1, start).bind(2, end).bind(3, trimmed);
  if (project) insert->bind(4, *project);  // unbound is NULL: no project
  if (auto done = insert->run(); !done) return pass_on(done);
  // Read before any other insert on this connection can replace it.
  const auto id = db.last_insert_rowid();
  if (auto done = transaction->commit(); !done) return pass_on(done);
  return id;
}

// A gap that only this entry covered is returned by unanswered_gaps again, unless it was
// dismissed.
Result<void> delete_away_entry(Connection& db, std::int64_t id) {
  return run_by_id(db, kDeleteEntry, id, "unknown away entry");
}

Result<std::vector<AwayEntry>> away_entries_in_window(Connection& db, std::int64_t from, std::int64_t to) {
  auto statement = db.prepare(kEntries);
  if (!statement) return pass_on(statement);
  statement->bind(1, from).bind(2, to);
  return sqlite::collect_rows(*statement, read_entry);
}

}  // namespace hourloom
