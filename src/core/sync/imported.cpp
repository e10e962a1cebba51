/*
 * Reads the data of other computers back out of the attached devices database, for windows of time
 * given in the same units as the stored rows. One query lists the computers to show, and each
 * becomes an object that holds its key, name and time span and runs its own queries when asked.
 * Sessions are unpacked from blocks and passed to a visitor one by one, while applications,
 * projects and day totals come back as vectors. The loader at the end hands these objects over to
 * be merged with this computer.
 */
#include "core/sync/imported.hpp"

#include <limits>

#include "core/sync/packed_ints.hpp"
#include "core/sync/sync_file.hpp"

namespace hourloom {

namespace {

// Statements naming devices tables cannot be prepared while that database is not attached, so this
// is asked first.
constexpr const char* kHasComputers = "SELECT count(*) FROM pragma_database_list WHERE name = 'devices'";
// A computer hidden through write 5 stays out at write counter 5 and returns at 6. The left join
// keeps a computer that has no span row, with null bounds. Identity settles the order of equal
// names.
constexpr const char* kComputers =
    "SELECT c.rowid, c.name, c.longest_ms, s.first_start, s.last_end FROM devices.computers AS c"
    " LEFT JOIN devices.computer_spans AS s ON s.computer = c.rowid"
    " WHERE c.hidden_through < c.write_counter AND c.read_at > 0 ORDER BY c.name, c.identity";
constexpr const char* kComputerApplications =
    "SELECT id, display_name, category FROM devices.computer_applications WHERE computer = ?1 ORDER BY id";
// The totals of one local day of another computer, kept when it was imported.
constexpr const char* kComputerDays =
    "SELECT day_from, day_to, hourly_ms, apps FROM devices.computer_days"
    " WHERE computer = ?1 AND day_from >= ?2 AND day_from < ?3";
// The blocks of one other computer that may hold a session starting in
// [?2, ?3): from the last block starting before ?2 (earlier ones start and end
// their starts before it) to the last starting before ?3.
constexpr const char* kComputerSessionBlocks =
    "SELECT sessions FROM devices.computer_session_blocks WHERE computer = ?1 AND first_start < ?3"
    " AND first_start >= ifnull((SELECT max(first_start) FROM devices.computer_session_blocks"
    " WHERE computer = ?1 AND first_start < ?2), ?2) ORDER BY first_start";

constexpr const char* kComputerProjects =
    "SELECT id, name, color, archived FROM devices.computer_projects WHERE computer = ?1 ORDER BY id";
// Sessions are at most a day long, time away at most a month (the reader refuses longer).
constexpr const char* kComputerProjectTime =
    "SELECT project, started_at, ended_at, away FROM devices.computer_project_time"
    " WHERE computer = ?1 AND started_at >= ?2 AND started_at < ?3 AND ended_at > ?4";
// Stops at the lowest value instead of wrapping, so a window open to the past stays open: the
// minimum plus 3, less 10, gives the minimum. Only a positive b is guarded.
std::int64_t saturating_minus(std::int64_t a, std::int64_t b) {
  if (b > 0 && a < std::numeric_limits<std::int64_t>::min() + b) return std::numeric_limits<std::int64_t>::min();
  return a - b;
}

// Name, longest session and span are fixed at load, while the rows are queried on each call, so a
// later import calls for loading the computers again.
class StoredComputer final : public ImportedComputer {
 public:
  StoredComputer(Connection& db, std::int64_t key, std::string name, std::int64_t longest_ms, bool has_sessions,
                 std::int64_t first_start, std::int64_t last_end)
      : db_(db), key_(key), name_(std::move(name)), longest_ms_(longest_ms), has_sessions_(has_sessions),
        first_start_(first_start), last_end_(last_end) {}

  const std::string& name() const override { return name_; }

  // Touching ends do not count: with a span of 100 to 200, the window 199 to 300 reaches it, but
  // 200 to 300 and 50 to 100 do not.
  bool reaches(std::int64_t from, std::int64_t to) const override {
    return has_sessions_ && to > first_start_ && from < last_end_;
  }

  Result<std::vector<ImportedApplication>> applications() const override {
    std::vector<ImportedApplication> apps;
    auto statement = db_.prepare(kComputerApplications);
    if (!statement) return pass_on(statement);
    statement->bind(1, key_);
    for (;;) {
      auto row = statement->step();
      if (!row) return pass_on(row);
      if (!*row) return apps;
      apps.push_back({statement->column_int64(0), statement->column_text(1), statement->column_text(2)});
    }
  }

  // If a step fails midway, the visitor has already had the earlier sessions, so the caller must
  // not take them for a full result.
  Result<void> for_each_session(std::int64_t from, std::int64_t to, const SessionVisitor& each) const override {
    // Starts from its longest session before the window, as for this computer's own window query.
    const std::int64_t earliest = saturating_minus(from, longest_ms_);
    auto statement = db_.prepare_cached(kComputerSessionBlocks);
    if (!statement) return pass_on(statement);
    statement->bind(1, key_).bind(2, earliest).bind(3, to);
    for (;;) {
      auto row = statement->step();
      if (!row) return pass_on(row);
      if (!*row) return {};
      const std::vector<std::int64_t> block = unpack_int64s(statement->column_blob(0));
      // Each session is three numbers: start, end and the value the visitor gets first. An
      // incomplete tail is ignored, so 7 numbers give two sessions.
      for (std::size_t i = 0; i + 2 < block.size(); i += 3) {
        const std::int64_t started = block[i], ended = block[i + 1];
        // Blocks are fetched whole, so their sessions still need checking. For window 1000 to 2000
        // and longest 300, one from 800 to 1000 is dropped, and one from 800 to 1001 is passed on
        // unclipped.
        if (started < earliest || started >= to || ended <= from) continue;
        each(block[i + 2], started, ended);
      }
    }
  }

  Result<std::vector<ImportedProject>> projects() const override {
    std::vector<ImportedProject> projects;
    auto statement = db_.prepare(kComputerProjects);
    if (!statement) return pass_on(statement);
    statement->bind(1, key_);
    for (;;) {
      auto row = statement->step();
      if (!row) return pass_on(row);
      if (!*row) return projects;
      projects.push_back({statement->column_int64(0), statement->column_text(1), statement->column_text(2),
                          statement->column_int64(3) != 0});
    }
  }
  Result<void> for_each_project_time(std::int64_t from, std::int64_t to, const ProjectTimeVisitor& each) const override {
    auto statement = db_.prepare_cached(kComputerProjectTime);
    if (!statement) return pass_on(statement);
    // Reaches back by the fixed limit for time away, since such an entry may outlast the longest
    // session.
    statement->bind(1, key_).bind(2, saturating_minus(from, kMaxSyncAwayMs)).bind(3, to).bind(4, from);
    for (;;) {
      auto row = statement->step();
      if (!row) return pass_on(row);
      if (!*row) return {};
      each(statement->column_int64(0), statement->column_int64(1), statement->column_int64(2),
           statement->column_int64(3) != 0);
    }
  }
  // A day belongs to the window its start falls in: one starting before `from` is left out even if
  // it ends after it.
  Result<std::vector<ImportedDay>> kept_days(std::int64_t from, std::int64_t to) const override {
    std::vector<ImportedDay> days;
    if (!has_sessions_) return days;
    auto statement = db_.prepare_cached(kComputerDays);
    if (!statement) return pass_on(statement);
    statement->bind(1, key_).bind(2, from).bind(3, to);
    for (;;) {
      auto row = statement->step();
      if (!row) return pass_on(row);
      if (!*row) return days;
      days.push_back({statement->column_int64(0), statement->column_int64(1),
                      unpack_int64s(statement->column_blob(2)), unpack_int64s(statement->column_blob(3))});
    }
  }

 private:
  // Borrowed, so the connection must outlive this object.
  Connection& db_;
  std::int64_t key_;
  std::string name_;
  // No stored session may be longer than this, or one starting early enough would be missed by the
  // session query.
  std::int64_t longest_ms_;
  bool has_sessions_;
  std::int64_t first_start_;
  std::int64_t last_end_;
};

}  // namespace

Result<std::vector<std::unique_ptr<ImportedComputer>>> imported_computers(Connection& db) {
  std::vector<std::unique_ptr<ImportedComputer>> computers;
  auto attached = db.prepare(kHasComputers);
  if (!attached) return pass_on(attached);
  auto has = attached->step();
  if (!has) return pass_on(has);
  // No attached database means no other computers, which is an empty list and not an error.
  if (!*has || attached->column_int64(0) == 0) return computers;
  auto statement = db.prepare(kComputers);
  if (!statement) return pass_on(statement);
  for (;;) {
    auto row = statement->step();
    if (!row) return pass_on(row);
    if (!*row) return computers;
    computers.push_back(std::make_unique<StoredComputer>(
        db, statement->column_int64(0), statement->column_text(1), statement->column_int64(2),
        !statement->column_is_null(3), statement->column_int64(3), statement->column_int64(4)));
  }
}

Result<AllComputers> load_all_computers(Connection& db, std::string this_name) {
  auto others = imported_computers(db);
  if (!others) return pass_on(others);
  return merge_computers(db, std::move(this_name), std::move(*others));
}

}  // namespace hourloom
