/*
 * Keeps a local cache of other computers' usage data in a second SQLite database attached as
 * "devices". Attaching creates or rebuilds that database, then imports replace one computer's rows
 * inside a transaction, either from a whole file or from a head plus month files. Before writing,
 * an import checks the computer's stored row to see whether the file is hidden or older than what
 * was read. Session rows go in as packed blocks, and totals per local day are added beside them
 * where they can be computed reliably. Forgetting, problems, file stamps and published months are
 * kept in the same database, except the "for good" list, which lives in the settings.
 */
#include "core/sync/computers.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <numeric>
#include <optional>
#include <span>
#include <unordered_map>

#include <sqlite3.h>

#include "core/stats/day_summary.hpp"
#include "core/stats/local_time.hpp"
#include "core/storage/settings.hpp"
#include "core/sync/packed_ints.hpp"
#include "core/utf8_path.hpp"

namespace hourloom {

namespace {

// Counts 1 once the cache is attached and 0 before. Functions that may run before attaching ask
// this first, because a statement naming devices.* fails to prepare while no such schema exists.
constexpr const char* kIsAttached = "SELECT count(*) FROM pragma_database_list WHERE name = 'devices'";
constexpr const char* kAttach = "ATTACH DATABASE ?1 AS devices";
// The computers table keeps its rows for good (Forget only hides), so its
// rowid is the short key the other tables use: the identity's 32 characters on
// every session row made the file and its index several times larger than the
// data.
constexpr const char* kComputersTable =
    "CREATE TABLE IF NOT EXISTS devices.computers ("
    " identity TEXT PRIMARY KEY, name TEXT NOT NULL, platform TEXT NOT NULL,"
    " write_counter INTEGER NOT NULL, read_at INTEGER NOT NULL, problem TEXT NOT NULL DEFAULT '',"
    " hidden_through INTEGER NOT NULL DEFAULT -1, longest_ms INTEGER NOT NULL DEFAULT 0,"
    " file_stamp TEXT NOT NULL DEFAULT '')";
constexpr std::int64_t kComputersSchemaVersion = 4;
constexpr const char* kComputersSchemaVersionQuery = "PRAGMA devices.user_version";
constexpr const char* kSetComputersSchemaVersion = "PRAGMA devices.user_version = 4";
// A cache of another version (older or newer) is rebuilt, not read: only which
// computers were forgotten, and until which write, is carried over.
constexpr const char* kForgottenRows =
    "SELECT identity, hidden_through FROM devices.computers WHERE hidden_through >= 0";
// SQLite's own sqlite_ tables are left out because they cannot be dropped.
constexpr const char* kCacheTables = "SELECT name FROM devices.sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%'";
// For an unknown identity this makes a placeholder row with write_counter 0 and read_at 0, which
// held_back does not take for a file already read. For a known one it changes hidden_through and
// nothing else.
constexpr const char* kKeepForgotten =
    "INSERT INTO devices.computers (identity, name, platform, write_counter, read_at, hidden_through)"
    " VALUES (?1, '', 'other', 0, 0, ?2) ON CONFLICT (identity) DO UPDATE SET hidden_through = excluded.hidden_through";
// Run at each attach that opens the cache, so it must stay repeatable. IF NOT EXISTS leaves an
// existing table as it is: a changed column reaches old caches only through a new schema version.
// The computers table is not here because rebuild_cache creates it.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS devices.computer_applications ("
    " computer INTEGER NOT NULL, id INTEGER NOT NULL, exe_key TEXT NOT NULL, display_name TEXT NOT NULL,"
    " executable_path TEXT NOT NULL, category TEXT NOT NULL, icon_png BLOB, PRIMARY KEY (computer, id));"
    // Sessions in blocks of consecutive starts (started_at, ended_at, application id; pack_int64s),
    // in start order: an import writes a few hundred rows for a year, not one per session.
    "CREATE TABLE IF NOT EXISTS devices.computer_session_blocks ("
    " computer INTEGER NOT NULL, first_start INTEGER NOT NULL, sessions BLOB NOT NULL,"
    " PRIMARY KEY (computer, first_start)) WITHOUT ROWID;"
    // hourly_ms: ms per hour of the day; apps: (application id, ms, sessions) per application (pack_int64s).
    "CREATE TABLE IF NOT EXISTS devices.computer_days ("
    " computer INTEGER NOT NULL, day_from INTEGER NOT NULL, day_to INTEGER NOT NULL, hourly_ms BLOB NOT NULL,"
    " apps BLOB NOT NULL, PRIMARY KEY (computer, day_from)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS devices.computer_spans ("
    " computer INTEGER PRIMARY KEY, first_start INTEGER NOT NULL, last_end INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS devices.folder_state (id INTEGER PRIMARY KEY CHECK (id = 1), problem TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS devices.computer_projects ("
    " computer INTEGER NOT NULL, id INTEGER NOT NULL, name TEXT NOT NULL, color TEXT NOT NULL,"
    " archived INTEGER NOT NULL, PRIMARY KEY (computer, id)) WITHOUT ROWID;"
    // Only time given to a project: its sessions (away = 0) and time away (away = 1).
    // The rest of its sessions are "No project", known from all its sessions.
    "CREATE TABLE IF NOT EXISTS devices.computer_project_time ("
    " computer INTEGER NOT NULL, started_at INTEGER NOT NULL, ended_at INTEGER NOT NULL, project INTEGER NOT NULL,"
    " away INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS devices.idx_project_time ON computer_project_time (computer, started_at);"
    // The month files of a computer whose data came from them, each with the
    // write that wrote it and the stamp of the file read: its rows are those
    // of the tables above that start in the month (its days, only those no
    // other month's session can reach).
    "CREATE TABLE IF NOT EXISTS devices.computer_months ("
    " computer INTEGER NOT NULL, month INTEGER NOT NULL, write_counter INTEGER NOT NULL, stamp TEXT NOT NULL,"
    " longest_ms INTEGER NOT NULL, first_start INTEGER, last_end INTEGER, PRIMARY KEY (computer, month)) WITHOUT ROWID;"
    // This computer's own month files as last published, by identity: a month
    // whose fingerprint is unchanged is not written again.
    "CREATE TABLE IF NOT EXISTS devices.published_months ("
    " identity TEXT NOT NULL, month INTEGER NOT NULL, write_counter INTEGER NOT NULL, fingerprint TEXT NOT NULL,"
    " PRIMARY KEY (identity, month)) WITHOUT ROWID;";
constexpr const char* kAnyComputer = "SELECT count(*) FROM devices.computers";
constexpr const char* kComputerState =
    "SELECT write_counter, hidden_through, read_at, problem FROM devices.computers WHERE identity = ?1";
// The rowid stays the same across imports because the computers row is changed by upsert, not by
// INSERT OR REPLACE, which would delete the row and could give it a new key, cutting it off from
// its imported rows.
constexpr const char* kKeyOf = "SELECT rowid FROM devices.computers WHERE identity = ?1";
// Everything imported for a computer, by its key.
constexpr const char* kDeleteImported[] = {
    "DELETE FROM devices.computer_applications WHERE computer = ?1",
    "DELETE FROM devices.computer_session_blocks WHERE computer = ?1",
    "DELETE FROM devices.computer_days WHERE computer = ?1",
    "DELETE FROM devices.computer_spans WHERE computer = ?1",
    "DELETE FROM devices.computer_projects WHERE computer = ?1",
    "DELETE FROM devices.computer_project_time WHERE computer = ?1",
    "DELETE FROM devices.computer_months WHERE computer = ?1",
};
// What one month file brought, by the computer's key and the month's instants [?2, ?3).
constexpr const char* kDeleteMonth[] = {
    "DELETE FROM devices.computer_session_blocks WHERE computer = ?1 AND first_start >= ?2 AND first_start < ?3",
    "DELETE FROM devices.computer_days WHERE computer = ?1 AND day_from >= ?2 AND day_from < ?3",
    "DELETE FROM devices.computer_project_time WHERE computer = ?1 AND started_at >= ?2 AND started_at < ?3",
};
constexpr const char* kDeleteMonthRow = "DELETE FROM devices.computer_months WHERE computer = ?1 AND month = ?2";
// The names a head brings, replaced whole.
constexpr const char* kDeleteNamed[] = {
    "DELETE FROM devices.computer_applications WHERE computer = ?1",
    "DELETE FROM devices.computer_projects WHERE computer = ?1",
};
constexpr const char* kImportedMonths =
    "SELECT month, write_counter, stamp FROM devices.computer_months WHERE computer = ?1 ORDER BY month";
// first_start and last_end are left unbound, and so NULL, for a month without sessions. The span
// computed from the months skips such rows.
constexpr const char* kInsertMonth =
    "INSERT INTO devices.computer_months (computer, month, write_counter, stamp, longest_ms, first_start, last_end)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
// The computer's span and longest session, from its months.
constexpr const char* kSpanFromMonths[] = {
    "DELETE FROM devices.computer_spans WHERE computer = ?1",
    "INSERT INTO devices.computer_spans (computer, first_start, last_end) SELECT ?1, min(first_start), max(last_end)"
    " FROM devices.computer_months WHERE computer = ?1 AND first_start IS NOT NULL HAVING count(*) > 0",
    "UPDATE devices.computers SET longest_ms = ifnull((SELECT max(longest_ms) FROM devices.computer_months"
    " WHERE computer = ?1), 0) WHERE rowid = ?1",
};
// Takes the key as ?1, unlike the other stamp statements, which take the identity, so that it can
// go through run_keyed.
constexpr const char* kReadAfresh = "UPDATE devices.computers SET file_stamp = '' WHERE rowid = ?1";
constexpr const char* kPublishedMonths =
    "SELECT month, write_counter, fingerprint FROM devices.published_months WHERE identity = ?1 ORDER BY month";
constexpr const char* kForgetPublishedMonths = "DELETE FROM devices.published_months WHERE identity = ?1";
// A plain INSERT: the same month twice for one identity violates the primary key and makes the
// whole replacement fail.
constexpr const char* kInsertPublishedMonth =
    "INSERT INTO devices.published_months (identity, month, write_counter, fingerprint) VALUES (?1, ?2, ?3, ?4)";
constexpr const char* kInsertProject =
    "INSERT OR REPLACE INTO devices.computer_projects (computer, id, name, color, archived) VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr const char* kInsertProjectTime =
    "INSERT INTO devices.computer_project_time (computer, started_at, ended_at, project, away) VALUES (?1, ?2, ?3, ?4, ?5)";
// A successful import clears the problem and the hidden mark together. file_stamp is not touched
// here; it is set separately by set_computer_file_stamp.
constexpr const char* kUpsertComputer =
    "INSERT INTO devices.computers (identity, name, platform, write_counter, read_at, problem, hidden_through, longest_ms)"
    " VALUES (?1, ?2, ?3, ?4, ?5, '', -1, ?6) ON CONFLICT (identity) DO UPDATE SET name = excluded.name,"
    " platform = excluded.platform, write_counter = excluded.write_counter, read_at = excluded.read_at,"
    " problem = '', hidden_through = -1, longest_ms = excluded.longest_ms";
constexpr const char* kInsertApplication =
    "INSERT OR REPLACE INTO devices.computer_applications"
    " (computer, id, exe_key, display_name, executable_path, category, icon_png) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
// Stores NULL for a missing icon, so that "no icon" is not confused with an empty blob.
constexpr const char* kInsertApplicationNoIcon =
    "INSERT OR REPLACE INTO devices.computer_applications"
    " (computer, id, exe_key, display_name, executable_path, category, icon_png) VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL)";
// A plain INSERT, so two blocks of one computer must not share a first start; insert_time closes
// blocks with this in mind.
constexpr const char* kInsertSessionBlock =
    "INSERT INTO devices.computer_session_blocks (computer, first_start, sessions) VALUES (?1, ?2, ?3)";
// Sessions in a block; blocks start at distinct starts, so equal starts may make one longer.
constexpr std::size_t kSessionsPerBlock = 512;
constexpr const char* kInsertDay =
    "INSERT INTO devices.computer_days (computer, day_from, day_to, hourly_ms, apps) VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr const char* kInsertSpan =
    "INSERT INTO devices.computer_spans (computer, first_start, last_end) VALUES (?1, ?2, ?3)";
// Data already imported stays in place and only the problem text changes. An unknown identity gets
// a placeholder row, so that the problem can still be listed.
constexpr const char* kNoteProblem =
    "INSERT INTO devices.computers (identity, name, platform, write_counter, read_at, problem)"
    " VALUES (?1, '', 'other', 0, 0, ?2) ON CONFLICT (identity) DO UPDATE SET problem = excluded.problem";
constexpr const char* kGetStamp = "SELECT file_stamp FROM devices.computers WHERE identity = ?1";
constexpr const char* kSetStamp = "UPDATE devices.computers SET file_stamp = ?2 WHERE identity = ?1";
// The last column tells whether the computer is hidden. With hidden_through at -1 a row is visible
// even at write_counter 0, while a placeholder with hidden_through 7 and write_counter 0 is
// hidden.
constexpr const char* kListComputers =
    "SELECT identity, name, platform, write_counter, read_at, problem, hidden_through >= write_counter"
    " FROM devices.computers ORDER BY name, identity";
// The CHECK on id allows a single row, so this replaces the one folder problem there is.
constexpr const char* kSetFolderProblem =
    "INSERT INTO devices.folder_state (id, problem) VALUES (1, ?1) ON CONFLICT (id) DO UPDATE SET problem = excluded.problem";
constexpr const char* kFolderProblem = "SELECT problem FROM devices.folder_state WHERE id = 1";
// Rows that already carry this problem are skipped, so their data is not deleted and marked again
// on each call.
constexpr const char* kMarkable = "SELECT rowid, identity FROM devices.computers WHERE problem <> ?1";
// With read_at back at 0, held_back accepts a file with a lower write counter than the stored one
// if the computer turns up again. hidden_through is kept, so a forgotten computer stays forgotten.
constexpr const char* kMarkElsewhere =
    "UPDATE devices.computers SET read_at = 0, problem = ?2, file_stamp = '' WHERE rowid = ?1";
constexpr const char* kHide = "UPDATE devices.computers SET hidden_through = ?2 WHERE identity = ?1";
// The right-hand sides of an UPDATE see the row as it was before, so the CASE still reads the old
// hidden_through although the same statement sets it to -1. A computer that was not hidden keeps
// its stamp.
constexpr const char* kShowAgain =
    "UPDATE devices.computers SET hidden_through = -1,"
    " file_stamp = CASE WHEN hidden_through >= 0 THEN '' ELSE file_stamp END WHERE identity = ?1";
// Hides the computer up to the write already known. With write_counter 12, a file of write 12 is
// held back, and one of write 13 is imported and shows the computer again.
constexpr const char* kHiddenThroughCounter =
    "UPDATE devices.computers SET hidden_through = write_counter WHERE identity = ?1";

Result<std::int64_t> count(Connection& db, const char* sql) {
  auto statement = db.prepare(sql);
  if (!statement) return pass_on(statement);
  auto row = statement->step();
  if (!row) return pass_on(row);
  return *row ? statement->column_int64(0) : 0;
}

// Answers -1 when the identity has no row, which cannot be mistaken for a key because SQLite
// numbers new rows from 1. Callers that may meet an unknown identity test for a negative key.
Result<std::int64_t> key_of(Connection& db, std::string_view identity) {
  auto statement = db.prepare_cached(kKeyOf);
  if (!statement) return pass_on(statement);
  statement->bind(1, identity);
  auto row = statement->step();
  if (!row) return pass_on(row);
  return *row ? statement->column_int64(0) : std::int64_t{-1};
}

// Declared ahead of its definition because delete_imported uses it.
Result<void> run_keyed(Connection& db, std::span<const char* const> statements, std::int64_t key);

// Removes the imported rows but leaves the computers row, and with it the key, the name and the
// hidden mark. It opens no transaction of its own; callers run it inside theirs, together with
// what replaces the data.
Result<void> delete_imported(Connection& db, std::int64_t key) { return run_keyed(db, kDeleteImported, key); }

// A computer's sessions totalled by the local days of this computer's time
// zone, counted exactly as a day summary counts them: what the range summary
// of "All computers" reads instead of every session.
struct LocalDay {
  // The day is half-open, [from, to): its end is the start of the following day.
  std::int64_t from = 0;
  std::int64_t to = 0;
  // Sized from the day's own bounds rather than a fixed 24, because a day on which the clocks
  // change has a different length.
  std::vector<std::int64_t> hourly_ms;
  struct App {
    std::int64_t id = 0;
    std::int64_t ms = 0;
    std::int64_t sessions = 0;
  };
  std::vector<App> apps;  // in order of first appearance
  // Maps an application id to its index in apps. Entries are not removed or reordered, so an index
  // stays valid.
  std::unordered_map<std::int64_t, std::size_t> positions;

  LocalDay(std::int64_t day_from, std::int64_t day_to)
      : from(day_from), to(day_to), hourly_ms(hour_bucket_count(day_from, day_to), 0) {}

  // Expects start and end already clipped to this day. A piece without length adds to the session
  // count but not to the time.
  void add(std::int64_t app, std::int64_t start, std::int64_t end) {
    // apps.size() is taken before the push_back below, so the index stored for a new application
    // is exactly where its entry lands.
    const auto [at, first] = positions.try_emplace(app, apps.size());
    if (first) apps.push_back({app, 0, 0});
    apps[at->second].ms += end - start;
    apps[at->second].sessions += 1;
    add_to_hour_buckets(hourly_ms, from, start, end);
  }
};

// Every local day from the first session's to the last one's, so that a day
// without a session is known to be empty rather than not counted.
class LocalDays {
 public:
  // Twenty years of days at most (a clock gone wrong spreads a few sessions
  // over centuries); beyond that the computer is summarised from its sessions.
  static constexpr std::size_t kMaxDays = 20 * 366;

  // The local day holding `instant`, or null when there is no such day to keep.
  LocalDay* day_at(std::int64_t instant) {
    // The kept days follow one another without gaps, so a single range check tells whether the
    // instant is covered. upper_bound finds the first day starting after it, and the day before
    // that holds it: with days starting at 0, 100 and 200, instant 150 finds 200 and steps back to
    // 100.
    if (!days_.empty() && instant >= days_.front().from && instant < days_.back().to) {
      const auto after = std::ranges::upper_bound(days_, instant, {}, &LocalDay::from);
      return &*std::prev(after);
    }
    if (!days_.empty() && instant < days_.front().from) return nullptr;  // starts come in order
    // The first day is the one holding the instant. After that, days are added from the one
    // following the last kept, so days without a session get their own empty entry.
    std::chrono::sys_days day{local_day_of(instant)};
    if (!days_.empty()) day = std::chrono::sys_days{local_day_of(days_.back().from)} + std::chrono::days{1};
    // Adding a day can move the vector's storage, so a pointer from an earlier day_at must not be
    // used after a call that extends the days.
    while (days_.size() < kMaxDays) {
      const std::int64_t from = local_midnight_ms(std::chrono::year_month_day{day});
      const std::int64_t to = local_midnight_ms(std::chrono::year_month_day{day + std::chrono::days{1}});
      // A day without positive length, or one that does not begin where the last ended, would
      // break the gapless order that the search above depends on.
      if (to <= from || (!days_.empty() && from != days_.back().to)) return nullptr;
      days_.emplace_back(from, to);
      // The loop stops at the first day ending after the instant. The lower bound is checked too,
      // in case the computed midnight lies after the instant.
      if (instant < to) return instant >= from ? &days_.back() : nullptr;
      day += std::chrono::days{1};
    }
    // The limit was reached before the instant. Days added on the way remain in the vector, but
    // the caller gives up on the whole set.
    return nullptr;
  }
  const std::vector<LocalDay>& days() const { return days_; }

 private:
  std::vector<LocalDay> days_;
};

// False when the days cannot be kept (a clock far off); the summaries then read the sessions.
bool total_local_days(std::span<const SyncSession> sessions, std::span<const std::size_t> order, LocalDays& days) {
  // order must list the sessions by rising start, since day_at refuses an instant before the first
  // kept day.
  for (const std::size_t i : order) {
    const SyncSession& session = sessions[i];
    const std::int64_t start = session.started_at, end = session.ended_at;
    LocalDay* day = days.day_at(start);
    if (day == nullptr) return false;
    if (start == end) {
      // A row without length touches a window only strictly inside it.
      if (day->from < start) day->add(session.application_id, start, end);
      continue;
    }
    for (;;) {
      // Each day gets its own piece and counts the session once. A session from 23:30 to 00:45
      // adds 30 minutes to the first day and 45 to the next, with one session in both.
      day->add(session.application_id, std::max(start, day->from), std::min(end, day->to));
      // A session ending exactly at midnight stops here, so it neither opens the next day nor
      // counts there.
      if (end <= day->to) break;
      // day->to is passed by value, so it is read before day_at can grow the vector and invalidate
      // the pointer.
      day = days.day_at(day->to);
      if (day == nullptr) return false;
    }
  }
  return true;
}

// Days are kept only for sessions between 1970 and 2200: a clock that far off
// is read from its sessions, and the calendar arithmetic stays in range.
constexpr std::int64_t kLatestKeptMs = 7'258'118'400'000;

// Where a computer's sessions lie, and its longest one.
struct Extent {
  std::optional<std::pair<std::int64_t, std::int64_t>> span;  // first start, last end; none without sessions
  std::int64_t longest_ms = 0;
};

// Makes no assumption about the order of the sessions. An empty list gives no span and a longest
// length of 0.
Extent extent_of(std::span<const SyncSession> sessions) {
  Extent extent;
  for (const auto& session : sessions) {
    auto& span = extent.span;
    // The first session stands in for the missing span, so no artificial starting value can leak
    // into the result.
    span = {std::min(span ? span->first : session.started_at, session.started_at),
            std::max(span ? span->second : session.ended_at, session.ended_at)};
    // Checked on reading: ended_at >= started_at; the difference may still overflow.
    const auto length = static_cast<std::uint64_t>(session.ended_at) - static_cast<std::uint64_t>(session.started_at);
    // Unsigned subtraction wraps where signed overflow would be undefined: -5 to 10 still gives
    // 15. A length beyond the signed range, such as from INT64_MIN to INT64_MAX, is capped at
    // INT64_MAX.
    extent.longest_ms = std::max(
        extent.longest_ms, length > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(length));
  }
  return extent;
}

// The local days of `sessions` that lie in [keep_from, keep_to): where other
// sessions than these can reach a day (another month's), it is not kept.
Result<void> insert_days(Connection& db, std::int64_t key, std::span<const SyncSession> sessions,
                         std::span<const std::size_t> order, const Extent& extent, std::int64_t keep_from,
                         std::int64_t keep_to) {
  if (!extent.span) return {};
  LocalDays days;
  // The range check has to come first, because it keeps far-off instants away from the calendar
  // arithmetic in total_local_days. Giving up here is not an error: no day rows are written, and
  // the sessions remain as the source.
  if (extent.span->first < 0 || extent.span->second > kLatestKeptMs || !total_local_days(sessions, order, days)) return {};
  for (const LocalDay& day : days.days()) {
    // A day must lie wholly inside the range. One that is cut by either edge would hold only part
    // of its time, and a stored day is taken as complete.
    if (day.from < keep_from || day.to > keep_to) continue;
    auto statement = db.prepare_cached(kInsertDay);
    if (!statement) return pass_on(statement);
    std::vector<std::int64_t> apps;
    // Three integers per application, in the order id, ms, sessions that the computer_days table
    // describes. Readers depend on this order.
    apps.reserve(day.apps.size() * 3);
    for (const auto& app : day.apps) apps.insert(apps.end(), {app.id, app.ms, app.sessions});
    statement->bind(1, key).bind(2, day.from).bind(3, day.to);
    statement->bind_blob(4, pack_int64s(day.hourly_ms)).bind_blob(5, pack_int64s(apps));
    if (auto done = statement->run(); !done) return done;
  }
  return {};
}

using KnownProjects = std::unordered_map<std::int64_t, bool>;

// Names: the applications and projects a file (whole or head) lists.
Result<KnownProjects> insert_named(Connection& db, std::int64_t key, const SyncFileContent& content) {
  KnownProjects known;
  for (const auto& project : content.projects) {
    known.emplace(project.id, true);
    auto statement = db.prepare_cached(kInsertProject);
    if (!statement) return pass_on(statement);
    statement->bind(1, key).bind(2, project.id).bind(3, project.name).bind(4, project.color);
    statement->bind(5, std::int64_t{project.archived ? 1 : 0});
    if (auto done = statement->run(); !done) return pass_on(done);
  }
  for (const auto& app : content.applications) {
    // The icon parameter is absent from the statement chosen for an empty icon, which is why ?7 is
    // bound below only when there is one.
    auto statement = db.prepare_cached(app.icon_png.empty() ? kInsertApplicationNoIcon : kInsertApplication);
    if (!statement) return pass_on(statement);
    statement->bind(1, key).bind(2, app.id).bind(3, app.exe_key).bind(4, app.display_name);
    statement->bind(5, app.executable_path).bind(6, app.category);
    if (!app.icon_png.empty()) statement->bind_blob(7, app.icon_png);
    if (auto done = statement->run(); !done) return pass_on(done);
  }
  return known;
}

// Time given to a project the file names; an id it does not name is no project.
Result<void> insert_project_time(Connection& db, std::int64_t key, std::span<const SyncSession> sessions,
                                 std::span<const SyncAway> away, const KnownProjects& known) {
  const auto insert = [&](std::int64_t start, std::int64_t end, std::int64_t project, bool is_away) -> Result<void> {
    // Skipped without an error: the rest of the file is still imported, and a session with such an
    // id remains among the session blocks.
    if (!known.contains(project)) return {};
    auto statement = db.prepare_cached(kInsertProjectTime);
    if (!statement) return pass_on(statement);
    statement->bind(1, key).bind(2, start).bind(3, end).bind(4, project).bind(5, std::int64_t{is_away ? 1 : 0});
    return statement->run();
  };
  for (const auto& session : sessions) {
    // Sessions without a project or without length bring no project time. They are still stored in
    // the blocks by insert_time.
    if (!session.project_id || session.ended_at == session.started_at) continue;
    if (auto done = insert(session.started_at, session.ended_at, *session.project_id, false); !done) return done;
  }
  for (const auto& entry : away) {
    if (auto done = insert(entry.started_at, entry.ended_at, entry.project_id, true); !done) return done;
  }
  return {};
}

// Sessions and time away: the project time, the blocks and the kept days.
Result<void> insert_time(Connection& db, std::int64_t key, std::span<const SyncSession> sessions,
                         std::span<const SyncAway> away, const KnownProjects& known, const Extent& extent,
                         std::int64_t keep_from, std::int64_t keep_to) {
  if (auto done = insert_project_time(db, key, sessions, away, known); !done) return done;
  // In the table's order, so each row lands at its end; equal starts keep the file's order.
  std::vector<std::size_t> order(sessions.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order, {}, [&](std::size_t i) { return sessions[i].started_at; });
  std::vector<std::int64_t> block;
  // Writes the collected sessions as one row keyed by the first start, and leaves block empty for
  // the next. With nothing collected it does nothing, so a file without sessions writes no block.
  const auto write_block = [&]() -> Result<void> {
    if (block.empty()) return {};
    auto statement = db.prepare_cached(kInsertSessionBlock);
    if (!statement) return pass_on(statement);
    statement->bind(1, key).bind(2, block.front()).bind_blob(3, pack_int64s(block));
    block.clear();
    return statement->run();
  };
  for (std::size_t k = 0; k < order.size(); ++k) {
    const SyncSession& session = sessions[order[k]];
    // A block ends only between two different starts: its first start is its key.
    if (block.size() >= kSessionsPerBlock * 3 && session.started_at != sessions[order[k - 1]].started_at) {
      if (auto done = write_block(); !done) return done;
    }
    // The first integer of a block is thus the start of its earliest session, which write_block
    // uses as the key.
    block.insert(block.end(), {session.started_at, session.ended_at, session.application_id});
  }
  // Writes the last block, which is usually not full.
  if (auto done = write_block(); !done) return done;
  return insert_days(db, key, sessions, order, extent, keep_from, keep_to);
}

// For a whole file, after delete_imported has cleared the computer's rows: the span is a plain
// INSERT and would fail on a leftover one.
Result<void> insert_rows(Connection& db, std::int64_t key, const SyncFileContent& content, const Extent& extent) {
  auto known = insert_named(db, key, content);
  if (!known) return pass_on(known);
  if (extent.span) {
    // The span is kept even without the days: the summaries then read the sessions.
    auto span = db.prepare_cached(kInsertSpan);
    if (!span) return pass_on(span);
    span->bind(1, key).bind(2, extent.span->first).bind(3, extent.span->second);
    if (auto done = span->run(); !done) return done;
  }
  // The widest possible range: a whole file holds the sessions of the computer from end to end, so
  // no other file can add time to its days.
  return insert_time(db, key, content.sessions, content.away, *known, extent, std::numeric_limits<std::int64_t>::min(),
                     std::numeric_limits<std::int64_t>::max());
}

// Runs the statements in the order given, with the key as ?1, and stops at the first failure.
// Order matters for lists such as kSpanFromMonths, which deletes a row before inserting it. The
// caller's transaction undoes a partial run.
Result<void> run_keyed(Connection& db, std::span<const char* const> statements, std::int64_t key) {
  for (const char* sql : statements) {
    auto statement = db.prepare(sql);
    if (!statement) return pass_on(statement);
    statement->bind(1, key);
    if (auto done = statement->run(); !done) return done;
  }
  return {};
}

// Deletes by where rows start, in the month's half-open range, so a session that runs on into the
// next month goes with the month it started in. Names are not touched, because they belong to the
// head.
Result<void> delete_month(Connection& db, std::int64_t key, int month) {
  const auto [from, to] = sync_month_span(month);
  for (const char* sql : kDeleteMonth) {
    auto statement = db.prepare(sql);
    if (!statement) return pass_on(statement);
    statement->bind(1, key).bind(2, from).bind(3, to);
    if (auto done = statement->run(); !done) return done;
  }
  auto statement = db.prepare(kDeleteMonthRow);
  if (!statement) return pass_on(statement);
  statement->bind(1, key).bind(2, std::int64_t{month});
  return statement->run();
}

// Expects delete_month to have run for the same month, since its rows are plain INSERTs. The known
// projects come from the head.
Result<void> insert_month(Connection& db, std::int64_t key, const MonthToImport& month, const KnownProjects& known) {
  const auto& content = month.content;
  const Extent extent = extent_of(content.sessions);
  const auto [from, to] = sync_month_span(content.month.month);
  // A session of the month before may reach a day into this one.
  const bool first_of_all = from <= std::numeric_limits<std::int64_t>::min() + kMaxSyncSessionMs;
  // Days beginning within one maximum session length of the month's start are not stored, because
  // a session of the month before could still add time to them. At the other end, a day reaching
  // past the month's end is dropped by insert_days.
  const std::int64_t keep_from = first_of_all ? from : from + kMaxSyncSessionMs;
  if (auto done = insert_time(db, key, content.sessions, content.away, known, extent, keep_from, to); !done) return done;
  auto statement = db.prepare_cached(kInsertMonth);
  if (!statement) return pass_on(statement);
  statement->bind(1, key).bind(2, std::int64_t{content.month.month}).bind(3, content.month.write_counter).bind(4, month.stamp);
  statement->bind(5, extent.longest_ms);
  // Left NULL for a month without sessions. The month is still recorded, so it counts as imported.
  if (extent.span) statement->bind(6, extent.span->first).bind(7, extent.span->second);
  return statement->run();
}

Result<std::vector<ImportedMonth>> months_of(Connection& db, std::int64_t key) {
  auto statement = db.prepare(kImportedMonths);
  if (!statement) return pass_on(statement);
  statement->bind(1, key);
  return sqlite::collect_rows(*statement, [](const sqlite::Statement& row) {
    return ImportedMonth{static_cast<int>(row.column_int64(0)), row.column_int64(1), row.column_text(2)};
  });
}

// Why a file of the computer is not imported (hidden by Forget, or older than
// what was), or nothing; the computer's row as it is kept.
Result<std::optional<std::string>> held_back(Connection& db, const DeviceInfo& device) {
  auto state = db.prepare(kComputerState);
  if (!state) return pass_on(state);
  state->bind(1, device.identity);
  auto known = state->step();
  if (!known) return pass_on(known);
  if (!*known) return std::optional<std::string>();
  const std::int64_t counter = state->column_int64(0), hidden_through = state->column_int64(1);
  // Tells a computer whose file was read from a placeholder made by a noted problem or by
  // forgetting, and from one marked as elsewhere. For those the stored counter does not hold a
  // file back.
  const bool read_before = state->column_int64(2) > 0;
  if (device.write_counter <= hidden_through) return std::optional<std::string>("forgotten until it writes again");
  // The same write is let through, so a file can be imported again: with 12 stored, write 11 is
  // refused while 12 and 13 pass.
  if (read_before && device.write_counter < counter)
    return std::optional<std::string>("an older copy of its file arrived (write " + std::to_string(device.write_counter) +
                                      ", already read " + std::to_string(counter) + ")");
  return std::optional<std::string>();
}

// The computer's row for a file about to be imported; answers its key.
Result<std::int64_t> upsert_computer(Connection& db, const DeviceInfo& device, std::int64_t longest_ms, std::int64_t now) {
  auto upsert = db.prepare(kUpsertComputer);
  if (!upsert) return pass_on(upsert);
  upsert->bind(1, device.identity).bind(2, device.name).bind(3, device.platform).bind(4, device.write_counter);
  upsert->bind(5, now).bind(6, longest_ms);
  if (auto done = upsert->run(); !done) return pass_on(done);
  // Looked up by identity because SQLite's last inserted rowid does not name the row when the
  // upsert updated an existing one.
  return key_of(db, device.identity);
}

// Which computers were forgotten, as the cache of any version held it (none
// when its table is not as we know it).
std::vector<std::pair<std::string, std::int64_t>> forgotten_rows(Connection& db) {
  std::vector<std::pair<std::string, std::int64_t>> rows;
  auto statement = db.prepare(kForgottenRows);
  if (!statement) return rows;
  for (;;) {
    auto row = statement->step();
    if (!row || !*row) return rows;
    rows.emplace_back(statement->column_text(0), statement->column_int64(1));
  }
}

Result<void> keep_forgotten(Connection& db, std::string_view identity, std::int64_t through) {
  auto statement = db.prepare_cached(kKeepForgotten);
  if (!statement) return pass_on(statement);
  statement->bind(1, identity).bind(2, through);
  return statement->run();
}

// Another version's cache, or a new one: emptied and made ours, every file read again.
Result<void> rebuild_cache(Connection& db) {
  // Read before anything is dropped, since the marks live in one of the tables about to go.
  const auto forgotten = forgotten_rows(db);
  std::vector<std::string> tables;
  {
    // The names are collected in a scope of their own, so that this statement is finished before
    // the drops. SQLite refuses to drop a table while a SELECT on the same connection is still
    // active.
    auto statement = db.prepare(kCacheTables);
    if (!statement) return pass_on(statement);
    for (;;) {
      auto row = statement->step();
      if (!row) return pass_on(row);
      if (!*row) break;
      tables.push_back(statement->column_text(0));
    }
  }
  // Drops, the new table, the carried-over marks and the version commit together. If a step fails,
  // the old cache with its old version remains, and the next attach tries the rebuild again.
  auto transaction = sqlite::Transaction::begin(db);
  if (!transaction) return pass_on(transaction);
  for (const auto& table : tables) {
    std::string drop = "DROP TABLE devices.\"";
    // A table name cannot be bound as a parameter, so it is quoted, with quotes inside it doubled:
    // a"b becomes "a""b".
    for (const char c : table) drop += c == '"' ? std::string("\"\"") : std::string(1, c);
    drop += '"';
    if (auto done = db.execute_batch(drop.c_str()); !done) return done;
  }
  if (auto done = db.execute_batch(kComputersTable); !done) return done;
  for (const auto& [identity, through] : forgotten) {
    // The rows come from a cache of unknown version, so a value that is not a device identity is
    // dropped instead of carried over.
    if (!is_device_identity(identity)) continue;
    if (auto done = keep_forgotten(db, identity, through); !done) return done;
  }
  // user_version is part of the database file and takes part in the transaction, so it cannot say
  // 4 while the tables are still the old ones.
  if (auto done = db.execute_batch(kSetComputersSchemaVersion); !done) return done;
  return transaction->commit();
}

// Items that are not device identities, empty ones included, are skipped, so a damaged entry does
// not cost the rest of the list. An empty string gives an empty list.
std::vector<std::string> split_identities(std::string_view list) {
  std::vector<std::string> identities;
  while (!list.empty()) {
    const auto comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    if (is_device_identity(item)) identities.emplace_back(item);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return identities;
}

Result<std::vector<std::string>> forgotten_for_good(Connection& db) {
  auto stored = get_setting(db, setting_keys::kForgottenComputers);
  if (!stored) return pass_on(stored);
  // A setting that was not stored yet reads as an empty list.
  return split_identities(stored->value_or(""));
}

// Replaces the whole stored list, so callers read it, change it and write it back inside one
// transaction.
Result<void> store_forgotten_for_good(Connection& db, const std::vector<std::string>& identities) {
  std::string list;
  for (const auto& identity : identities) list += (list.empty() ? "" : ",") + identity;
  return set_setting(db, setting_keys::kForgottenComputers, list);
}

// "Forget for good" is kept with the settings, so a lost or rebuilt cache keeps it.
Result<void> keep_forgotten_for_good(Connection& db) {
  auto identities = forgotten_for_good(db);
  if (!identities) return pass_on(identities);
  for (const auto& identity : *identities) {
    if (auto done = keep_forgotten(db, identity, kHiddenForGood); !done) return done;
  }
  return {};
}

}  // namespace

// Safe to call again: once the cache is attached it returns at once. The steps depend on their
// order: the version decides on a rebuild, the rebuild drops the tables that the schema then
// creates, and the marks need the computers table.
Result<void> attach_computers(Connection& db, const std::filesystem::path& data_dir) {
  auto attached = count(db, kIsAttached);
  if (!attached) return pass_on(attached);
  if (*attached > 0) return {};
  auto attach = db.prepare(kAttach);
  if (!attach) return pass_on(attach);
  attach->bind(1, utf8_from_path(data_dir / kComputersFileName));
  if (auto done = attach->run(); !done) return done;
  auto version = count(db, kComputersSchemaVersionQuery);
  if (!version) return pass_on(version);
  // A newly created database reports version 0, so it takes this path too, and this is where its
  // computers table comes from.
  if (*version != kComputersSchemaVersion) {
    if (auto done = rebuild_cache(db); !done) return done;
  }
  if (auto done = db.execute_batch(kSchema); !done) return done;
  // Applied again at each new attach, because the cache may have been deleted or rebuilt since the
  // settings were written.
  return keep_forgotten_for_good(db);
}

// True needs more than the attachment: the cache must also hold at least one computer row, and
// hidden ones and placeholders count too.
Result<bool> computers_attached(Connection& db) {
  auto attached = count(db, kIsAttached);
  if (!attached) return pass_on(attached);
  if (*attached == 0) return false;
  auto any = count(db, kAnyComputer);
  if (!any) return pass_on(any);
  return *any > 0;
}

// An empty string means imported; otherwise the text says why the file was held back. Old rows are
// deleted and new ones inserted in one transaction, so readers see either the previous import or
// the new one.
Result<std::string> import_computer(Connection& db, const SyncFileContent& content, std::int64_t now) {
  auto transaction = sqlite::Transaction::begin(db);
  if (!transaction) return pass_on(transaction);
  auto held = held_back(db, content.device);
  if (!held) return pass_on(held);
  // Nothing has been written yet, and leaving without a commit ends the transaction.
  if (*held) return std::move(**held);
  const Extent extent = extent_of(content.sessions);
  auto key = upsert_computer(db, content.device, extent.longest_ms, now);
  if (!key) return pass_on(key);
  // This also removes the month records, so a computer that had month files is from now on treated
  // as read from a whole file.
  if (auto done = delete_imported(db, *key); !done) return pass_on(done);
  if (auto done = insert_rows(db, *key, content, extent); !done) return pass_on(done);
  if (auto done = transaction->commit(); !done) return pass_on(done);
  return std::string();
}

// Brings the computer in line with the months its head lists, rewriting only those passed in. With
// months A, B and C stored, a head listing B, C and D and files for C and D, A is deleted, B
// stays, C is replaced and D is added. Returns an empty string, or why the head was held back.
Result<std::string> import_computer_head(Connection& db, const SyncFileContent& head, const std::vector<MonthToImport>& months,
                                         std::int64_t now) {
  auto transaction = sqlite::Transaction::begin(db);
  if (!transaction) return pass_on(transaction);
  auto held = held_back(db, head.device);
  if (!held) return pass_on(held);
  if (*held) return std::move(**held);
  // The longest session is written as 0 for now, and kSpanFromMonths sets it at the end from the
  // months that remain.
  auto key = upsert_computer(db, head.device, 0, now);
  if (!key) return pass_on(key);
  auto stored = months_of(db, *key);
  if (!stored) return pass_on(stored);
  if (stored->empty()) {
    // Its data came from a whole file (or from nowhere): the months replace all of it.
    if (auto done = delete_imported(db, *key); !done) return pass_on(done);
  } else {
    // The head names applications and projects for the kept months as well, so they are replaced
    // whole while the time rows stay.
    if (auto done = run_keyed(db, kDeleteNamed, *key); !done) return pass_on(done);
    for (const ImportedMonth& month : *stored) {
      const bool listed = std::ranges::any_of(head.months, [&](const SyncMonth& y) { return y.month == month.month; });
      if (!listed) {
        if (auto done = delete_month(db, *key, month.month); !done) return pass_on(done);
      }
    }
  }
  auto known = insert_named(db, *key, head);
  if (!known) return pass_on(known);
  for (const MonthToImport& month : months) {
    // Needed for a month already stored, whose rows would clash with the new ones; for a new month
    // it deletes nothing.
    if (auto done = delete_month(db, *key, month.content.month.month); !done) return pass_on(done);
    if (auto done = insert_month(db, *key, month, *known); !done) return pass_on(done);
  }
  // Has to follow the month changes, since it reads the month records. The HAVING clause matters
  // when no month has a session: the aggregate would otherwise yield one row of NULLs, which the
  // span table does not accept.
  if (auto done = run_keyed(db, kSpanFromMonths, *key); !done) return pass_on(done);
  if (auto done = transaction->commit(); !done) return pass_on(done);
  return std::string();
}

// Lets a caller ask the same question as the imports do without starting one. Those check again
// inside their own transaction.
Result<std::optional<std::string>> import_held_back(Connection& db, const DeviceInfo& device) {
  return held_back(db, device);
}

// Empty both for an unknown computer and for one whose data came from a whole file.
Result<std::vector<ImportedMonth>> imported_months(Connection& db, std::string_view identity) {
  auto key = key_of(db, identity);
  if (!key) return pass_on(key);
  if (*key < 0) return std::vector<ImportedMonth>();
  return months_of(db, *key);
}

// Leaves the imported time in place, so the computer does not vanish meanwhile. With its month
// records gone, the next import of a head finds none stored and replaces everything.
Result<void> read_computer_afresh(Connection& db, std::string_view identity) {
  auto key = key_of(db, identity);
  if (!key) return pass_on(key);
  if (*key < 0) return {};
  auto transaction = sqlite::Transaction::begin(db);
  if (!transaction) return pass_on(transaction);
  const char* const forget_months[] = {"DELETE FROM devices.computer_months WHERE computer = ?1", kReadAfresh};
  if (auto done = run_keyed(db, forget_months, *key); !done) return done;
  return transaction->commit();
}

Result<std::vector<PublishedMonth>> published_months(Connection& db, std::string_view identity) {
  auto statement = db.prepare(kPublishedMonths);
  if (!statement) return pass_on(statement);
  statement->bind(1, identity);
  return sqlite::collect_rows(*statement, [](const sqlite::Statement& row) {
    return PublishedMonth{static_cast<int>(row.column_int64(0)), row.column_int64(1), row.column_text(2)};
  });
}

// Replaces the identity's list in one transaction, so a failure leaves the previous list intact.
// An empty list clears it.
Result<void> set_published_months(Connection& db, std::string_view identity, const std::vector<PublishedMonth>& months) {
  auto transaction = sqlite::Transaction::begin(db);
  if (!transaction) return pass_on(transaction);
  auto forget = db.prepare(kForgetPublishedMonths);
  if (!forget) return pass_on(forget);
  forget->bind(1, identity);
  if (auto done = forget->run(); !done) return done;
  for (const PublishedMonth& month : months) {
    auto insert = db.prepare_cached(kInsertPublishedMonth);
    if (!insert) return pass_on(insert);
    insert->bind(1, identity).bind(2, std::int64_t{month.month}).bind(3, month.write_counter).bind(4, month.fingerprint);
    if (auto done = insert->run(); !done) return done;
  }
  return transaction->commit();
}

// The stored data and the write counter stay as they were; the next successful import clears the
// text.
Result<void> note_computer_problem(Connection& db, std::string_view identity, std::string_view problem, std::int64_t) {
  auto statement = db.prepare(kNoteProblem);
  if (!statement) return pass_on(statement);
  statement->bind(1, identity).bind(2, problem);
  return statement->run();
}

// Hidden computers are included and flagged, not filtered out. Before the cache is attached the
// list is empty rather than an error.
Result<std::vector<ComputerRow>> list_computers(Connection& db) {
  std::vector<ComputerRow> rows;
  auto attached = count(db, kIsAttached);
  if (!attached) return pass_on(attached);
  if (*attached == 0) return rows;
  auto statement = db.prepare(kListComputers);
  if (!statement) return pass_on(statement);
  for (;;) {
    auto row = statement->step();
    if (!row) return pass_on(row);
    if (!*row) return rows;
    // The values are positional: the columns of kListComputers and the fields of ComputerRow have
    // to stay in the same order.
    rows.push_back({statement->column_text(0), statement->column_text(1), statement->column_text(2),
                    statement->column_int64(3), statement->column_int64(4), statement->column_text(5),
                    statement->column_int64(6) != 0});
  }
}

// Takes the identities found in the folder and drops the imported data of the others. Their
// computers rows remain, so they are still listed, now with the problem text.
Result<void> mark_computers_elsewhere(Connection& db, const std::vector<std::string>& present) {
  auto attached = count(db, kIsAttached);
  if (!attached) return pass_on(attached);
  if (*attached == 0) return {};
  std::vector<std::int64_t> gone;
  {
    // The rows to change are gathered first, so the SELECT is finished before the same table is
    // updated.
    auto statement = db.prepare(kMarkable);
    if (!statement) return pass_on(statement);
    statement->bind(1, kNotInThisFolder);
    for (;;) {
      auto row = statement->step();
      if (!row) return pass_on(row);
      if (!*row) break;
      if (std::ranges::find(present, statement->column_text(1)) == present.end()) gone.push_back(statement->column_int64(0));
    }
  }
  if (gone.empty()) return {};
  auto transaction = sqlite::Transaction::begin(db);
  if (!transaction) return pass_on(transaction);
  for (const std::int64_t key : gone) {
    if (auto done = delete_imported(db, key); !done) return done;
    auto mark = db.prepare(kMarkElsewhere);
    if (!mark) return pass_on(mark);
    mark->bind(1, key).bind(2, kNotInThisFolder);
    if (auto done = mark->run(); !done) return done;
  }
  return transaction->commit();
}

// Returns false for an unknown identity. Otherwise it hides the computer and deletes its imported
// rows, and the computers row stays behind to carry the mark.
Result<bool> forget_computer(Connection& db, std::string_view identity, bool for_good) {
  auto transaction = sqlite::Transaction::begin(db);
  if (!transaction) return pass_on(transaction);
  auto hide = db.prepare(for_good ? kHide : kHiddenThroughCounter);
  if (!hide) return pass_on(hide);
  hide->bind(1, identity);
  // kHiddenThroughCounter has no second parameter, so ?2 is bound only for the other statement.
  if (for_good) hide->bind(2, kHiddenForGood);
  if (auto done = hide->run(); !done) return pass_on(done);
  // Must follow the UPDATE directly, since a later write would replace the count. Zero means that
  // no row has this identity, and the open transaction is dropped.
  if (sqlite3_changes(db.handle()) == 0) return false;
  auto key = key_of(db, identity);
  if (!key) return pass_on(key);
  if (auto done = delete_imported(db, *key); !done) return pass_on(done);
  // The settings entry is written in the same transaction as the cache's mark. It is what brings
  // the mark back after the cache is rebuilt.
  if (for_good) {
    auto identities = forgotten_for_good(db);
    if (!identities) return pass_on(identities);
    if (std::ranges::find(*identities, identity) == identities->end()) identities->emplace_back(identity);
    if (auto done = store_forgotten_for_good(db, *identities); !done) return pass_on(done);
  }
  if (auto done = transaction->commit(); !done) return pass_on(done);
  return true;
}

// Undoes both kinds of forgetting. The deleted data does not return with it; it has to be imported
// again. The answer is false for an unknown identity and true for a known one, even if it was not
// hidden, because SQLite counts matched rows as changed.
Result<bool> remember_computer(Connection& db, std::string_view identity) {
  auto transaction = sqlite::Transaction::begin(db);
  if (!transaction) return pass_on(transaction);
  // Shown again, and its file read again at the next round.
  auto show = db.prepare(kShowAgain);
  if (!show) return pass_on(show);
  show->bind(1, identity);
  if (auto done = show->run(); !done) return pass_on(done);
  if (sqlite3_changes(db.handle()) == 0) return false;
  auto identities = forgotten_for_good(db);
  if (!identities) return pass_on(identities);
  // Erasing an identity that is not in the list changes nothing, as after a forget that was not
  // for good.
  std::erase(*identities, std::string(identity));
  if (auto done = store_forgotten_for_good(db, *identities); !done) return pass_on(done);
  if (auto done = transaction->commit(); !done) return pass_on(done);
  return true;
}

// Empty for an unknown computer, and also after the stamp was cleared to have its file read again.
Result<std::string> computer_file_stamp(Connection& db, std::string_view identity) {
  auto statement = db.prepare(kGetStamp);
  if (!statement) return pass_on(statement);
  statement->bind(1, identity);
  auto row = statement->step();
  if (!row) return pass_on(row);
  return *row ? statement->column_text(0) : std::string();
}

// An UPDATE alone: for an identity without a row it succeeds and stores nothing, so the row has to
// exist first.
Result<void> set_computer_file_stamp(Connection& db, std::string_view identity, std::string_view stamp) {
  auto statement = db.prepare(kSetStamp);
  if (!statement) return pass_on(statement);
  statement->bind(1, identity).bind(2, stamp);
  return statement->run();
}

Result<void> set_folder_problem(Connection& db, std::string_view problem) {
  auto statement = db.prepare_cached(kSetFolderProblem);
  if (!statement) return pass_on(statement);
  statement->bind(1, problem);
  return statement->run();
}

// Empty when no problem was stored or the cache is not attached, so it can be asked before
// attaching.
Result<std::string> folder_problem(Connection& db) {
  auto attached = count(db, kIsAttached);
  if (!attached) return pass_on(attached);
  if (*attached == 0) return std::string();
  auto statement = db.prepare(kFolderProblem);
  if (!statement) return pass_on(statement);
  auto row = statement->step();
  if (!row) return pass_on(row);
  return *row ? statement->column_text(0) : std::string();
}

// Found by nlohmann's library through argument-dependent lookup, so it has to stay in the
// namespace of ComputerRow. The write counter is left out of the JSON.
void to_json(nlohmann::ordered_json& json, const ComputerRow& row) {
  json = nlohmann::ordered_json{{"identity", row.identity}, {"name", row.name},       {"platform", row.platform},
                                {"readAt", row.read_at},    {"problem", row.problem}, {"hidden", row.hidden}};
}

}  // namespace hourloom
