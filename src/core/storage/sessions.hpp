#pragma once

#include <cstdint>
#include <optional>
#include <utility>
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

[[nodiscard]] Result<std::int64_t> insert_session(Connection& db, std::int64_t application_id, std::int64_t at);
// Replaces the end (it may move backwards) but never sets it before the start.
[[nodiscard]] Result<void> set_session_end(Connection& db, std::int64_t session_id, std::int64_t at);
// Sessions overlapping [from, to), clipped to it, by unclipped start.
[[nodiscard]] Result<std::vector<ClippedSession>> sessions_in_window(Connection& db, std::int64_t from, std::int64_t to);

// The earliest start of the sessions running across `at` (started before it, ended
// after it), or `at` itself when none does. No session overlapping a window that
// begins at `at` starts earlier.
[[nodiscard]] Result<std::int64_t> earliest_start_across(Connection& db, std::int64_t at);

// The window query: sessions overlapping [?1, ?2), clipped to it, by unclipped start.
// ?3 is a lower bound on their starts (earliest_start_across(?1) or a tighter one), so
// SQLite reads idx_sessions_started between two ends instead of all history before ?2.
inline constexpr const char* kSessionsInWindow =
    "SELECT application_id, MAX(started_at, ?1), MIN(ended_at, ?2) FROM activity_sessions "
    "WHERE started_at >= ?3 AND started_at < ?2 AND ended_at > ?1 ORDER BY started_at";

// earliest_start_across(?1). Neither index can find the sessions containing an instant,
// so they are first counted from index entries alone,
//   across = #(ended > at) - #(started >= at) + #(started = ended = at)
//          = #(started < at) - #(ended <= at) + #(started = ended = at)
// (ended_at >= started_at in every row: the table's CHECK), then idx_sessions_started is
// walked back from ?1 until that many are seen; without overlapping sessions the walk is
// one row. The count reads whichever side of ?1 is cheaper: little for a recent instant,
// at most half the index for one in the middle of the history. A count bounded only from
// below compares no entry and costs well under half as much per entry, hence the factor
// 2; a difference that overflows becomes a real number and only sways that choice.
inline constexpr const char* kEarliestStartAcross =
    "SELECT IFNULL(MIN(started_at), ?1) FROM ("
    "SELECT started_at FROM activity_sessions WHERE started_at < ?1 AND +ended_at > ?1 "
    "ORDER BY started_at DESC LIMIT ("
    "CASE WHEN 2 * (?1 - (SELECT MIN(started_at) FROM activity_sessions)) "
    "< (SELECT MAX(ended_at) FROM activity_sessions) - ?1 "
    "THEN (SELECT count(*) FROM activity_sessions WHERE started_at < ?1) "
    "- (SELECT count(*) FROM activity_sessions WHERE ended_at <= ?1) "
    "ELSE (SELECT count(*) FROM activity_sessions WHERE ended_at > ?1) "
    "- (SELECT count(*) FROM activity_sessions WHERE started_at >= ?1) END "
    "+ (SELECT count(*) FROM activity_sessions WHERE started_at = ?1 AND ended_at = ?1)))";

// Runs the window query for one window after another. A window that starts where the
// previous one ended takes its lower bound from the previous window's rows (a session
// running across the shared edge was one of them), so only the first window of a
// contiguous run looks the bound up. While it lives it holds one read transaction
// (unless the connection is already in one), so every window and every bound come from
// the same state of the file. Not reentrant: a visit may not use the same scan.
class SessionWindowScan {
 public:
  explicit SessionWindowScan(Connection& db) : db_(&db) {}
  SessionWindowScan(const SessionWindowScan&) = delete;
  SessionWindowScan& operator=(const SessionWindowScan&) = delete;
  ~SessionWindowScan();

  // Visits the sessions overlapping [from, to), clipped to it, by unclipped start.
  template <class Visit>
  [[nodiscard]] Result<void> for_each(std::int64_t from, std::int64_t to, Visit&& visit);

 private:
  struct Window {
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::int64_t lowest_start = 0;       // the bound this window was queried with
    std::int64_t next_lowest_start = 0;  // the bound for a window starting at `to`, so far
  };
  struct Carried {
    std::int64_t at = 0;  // the end of the last window read to its end
    std::int64_t lowest_start = 0;
  };

  [[nodiscard]] Result<void> begin_snapshot();
  void end_snapshot() noexcept;
  [[nodiscard]] Result<sqlite::Statement> begin_window(std::int64_t from, std::int64_t to);
  void note(const ClippedSession& session);
  void end_window();

  Connection* db_;
  bool owns_snapshot_ = false;
  Window window_;
  std::optional<Carried> carried_;
};

template <class Visit>
Result<void> SessionWindowScan::for_each(std::int64_t from, std::int64_t to, Visit&& visit) {
  auto statement = begin_window(from, to);
  if (!statement) return pass_on(statement);
  for (;;) {
    auto row = statement->step();
    if (!row) return pass_on(row);
    if (!*row) break;
    const ClippedSession session{statement->column_int64(0), statement->column_int64(1), statement->column_int64(2)};
    note(session);
    visit(session);
  }
  end_window();
  return {};
}

// The window query for one window, for callers that consume rows without collecting them.
template <class Visit>
[[nodiscard]] Result<void> for_each_session_in_window(Connection& db, std::int64_t from, std::int64_t to, Visit&& visit) {
  SessionWindowScan scan(db);
  return scan.for_each(from, to, std::forward<Visit>(visit));
}

}  // namespace hourloom
