#include "core/storage/deletion.hpp"

namespace hourloom {

namespace {

constexpr const char* kSplitSpanning =
    "INSERT INTO activity_sessions (application_id, started_at, ended_at, duration_seconds, project_id) "
    "SELECT application_id, ?2, ended_at, (ended_at - ?2) / 1000, project_id FROM activity_sessions "
    "WHERE started_at < ?1 AND ended_at > ?2";
constexpr const char* kDeleteInside = "DELETE FROM activity_sessions WHERE started_at >= ?1 AND ended_at <= ?2";
constexpr const char* kCutBefore =
    "UPDATE activity_sessions SET ended_at = ?1, duration_seconds = (?1 - started_at) / 1000 "
    "WHERE started_at < ?1 AND ended_at > ?1";
constexpr const char* kCutAfter =
    "UPDATE activity_sessions SET started_at = ?2, duration_seconds = (ended_at - ?2) / 1000 "
    "WHERE started_at >= ?1 AND started_at < ?2 AND ended_at > ?2";

// The same cuts for the stretches the tracker did not count and for what the
// user said they were: what lies in the range goes, what reaches across an
// edge keeps its part outside. Each: split, delete inside, cut before (?1 only), cut after.
struct RangeCuts {
  const char* split;
  const char* inside;
  const char* before;
  const char* after;
};
constexpr RangeCuts kAwayCuts[] = {
    {"INSERT INTO away_gaps (started_at, ended_at, reason, dismissed) SELECT ?2, ended_at, reason, dismissed FROM away_gaps "
     "WHERE started_at < ?1 AND ended_at > ?2",
     "DELETE FROM away_gaps WHERE started_at >= ?1 AND ended_at <= ?2",
     "UPDATE away_gaps SET ended_at = ?1 WHERE started_at < ?1 AND ended_at > ?1",
     "UPDATE away_gaps SET started_at = ?2 WHERE started_at >= ?1 AND started_at < ?2 AND ended_at > ?2"},
    {"INSERT INTO away_entries (started_at, ended_at, label, project_id) SELECT ?2, ended_at, label, project_id "
     "FROM away_entries WHERE started_at < ?1 AND ended_at > ?2",
     "DELETE FROM away_entries WHERE started_at >= ?1 AND ended_at <= ?2",
     "UPDATE away_entries SET ended_at = ?1 WHERE started_at < ?1 AND ended_at > ?1",
     "UPDATE away_entries SET started_at = ?2 WHERE started_at >= ?1 AND started_at < ?2 AND ended_at > ?2"},
};

constexpr const char* kDeleteAllSteps[] = {
    "DELETE FROM activity_sessions",
    "DELETE FROM applications",
    "DELETE FROM away_gaps",
    "DELETE FROM away_entries",
};

[[nodiscard]] Result<void> run_range_statement(Connection& db, const char* sql, std::int64_t from, std::int64_t to,
                                 bool uses_to = true) {
  auto statement = db.prepare(sql);
  if (!statement) return pass_on(statement);
  statement->bind(1, from);
  if (uses_to) statement->bind(2, to);
  return statement->run();
}

}  // namespace

Result<void> delete_sessions_in_range(Connection& db, std::int64_t from, std::int64_t to) {
  auto transaction = sqlite::Transaction::begin(db);
  if (!transaction) return pass_on(transaction);
  // The order matters: the split tails start at `to`, so the later statements leave them alone.
  if (auto done = run_range_statement(db, kSplitSpanning, from, to); !done) return done;
  if (auto done = run_range_statement(db, kDeleteInside, from, to); !done) return done;
  if (auto done = run_range_statement(db, kCutBefore, from, to, false); !done) return done;
  if (auto done = run_range_statement(db, kCutAfter, from, to); !done) return done;
  for (const auto& cuts : kAwayCuts) {
    if (auto done = run_range_statement(db, cuts.split, from, to); !done) return done;
    if (auto done = run_range_statement(db, cuts.inside, from, to); !done) return done;
    if (auto done = run_range_statement(db, cuts.before, from, to, false); !done) return done;
    if (auto done = run_range_statement(db, cuts.after, from, to); !done) return done;
  }
  return transaction->commit();
}

Result<void> delete_all(Connection& db, bool& committed) {
  committed = false;
  {
    // A failed DELETE rolls back here instead of leaving the batch's transaction
    // open, where it would silently swallow every later write of the program.
    auto transaction = sqlite::Transaction::begin(db);
    if (!transaction) return pass_on(transaction);
    for (const char* sql : kDeleteAllSteps) {
      if (auto done = db.execute_batch(sql); !done) return done;
    }
    if (auto done = transaction->commit(); !done) return done;
  }
  committed = true;
  return db.execute_batch("VACUUM");
}

}  // namespace hourloom
