#include "core/sync/sync_file.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <span>
#include <fstream>
#include <random>
#include <system_error>

#include <sqlite3.h>

#include "core/export/export_file.hpp"
#include "core/storage/settings.hpp"
#include "core/sync/untrusted_copy.hpp"
#include "core/utf8_path.hpp"

namespace hourloom {

namespace {

constexpr const char* kAttachOutgoing = "ATTACH DATABASE ?1 AS outgoing";
constexpr const char* kDetachOutgoing = "DETACH DATABASE outgoing";
// The staged file is a scratch copy: what makes the published file durable
// is the sync before it replaces the old one, so staging syncs nothing.
constexpr const char* kOutgoingPragmas =
    "PRAGMA outgoing.journal_mode = DELETE;"
    "PRAGMA outgoing.synchronous = OFF;";
constexpr const char* kDeviceTable = "CREATE TABLE outgoing.device (key TEXT PRIMARY KEY, value TEXT NOT NULL);";
// What the previous versions wrote, all in one file, still read.
constexpr const char* kWholeApplications =
    "CREATE TABLE outgoing.applications (id INTEGER PRIMARY KEY, exe_key TEXT NOT NULL, display_name TEXT NOT NULL,"
    " executable_path TEXT NOT NULL, category TEXT NOT NULL, icon_png BLOB);";
constexpr const char* kVersion1Sessions =
    "CREATE TABLE outgoing.sessions (application_id INTEGER NOT NULL, started_at INTEGER NOT NULL,"
    " ended_at INTEGER NOT NULL);";
constexpr const char* kSessionsTable =
    "CREATE TABLE outgoing.sessions (application_id INTEGER NOT NULL, started_at INTEGER NOT NULL,"
    " ended_at INTEGER NOT NULL, project_id INTEGER);";
constexpr const char* kProjectsTable =
    "CREATE TABLE outgoing.projects (id INTEGER PRIMARY KEY, name TEXT NOT NULL, color TEXT NOT NULL,"
    " archived INTEGER NOT NULL);";
constexpr const char* kAwayTable =
    "CREATE TABLE outgoing.away_entries (started_at INTEGER NOT NULL, ended_at INTEGER NOT NULL,"
    " project_id INTEGER NOT NULL);";
// The head: only what the other computers use of an application, its name and category.
constexpr const char* kHeadTables =
    "CREATE TABLE outgoing.applications (id INTEGER PRIMARY KEY, display_name TEXT NOT NULL, category TEXT NOT NULL);"
    "CREATE TABLE outgoing.months (month INTEGER PRIMARY KEY, write_counter INTEGER NOT NULL);";

// The kinds of file this program reads, each with its exact schema.
enum class Kind { whole_1, whole_2, head, month };

// Names, categories and projects: an excluded application is not there at
// all, nor (in the month files) are its sessions from before it was excluded.
constexpr const char* kHeadRows =
    "INSERT INTO outgoing.applications (id, display_name, category)"
    " SELECT id, display_name, category FROM main.applications WHERE excluded = 0;"
    // Archived projects too: their time stays in every report.
    "INSERT INTO outgoing.projects (id, name, color, archived) SELECT id, name, color, archived FROM main.projects;"
    "PRAGMA outgoing.user_version = 3;";
constexpr const char* kOutgoingMonth = "INSERT INTO outgoing.months (month, write_counter) VALUES (?1, ?2)";
// The time of one month: ?1 the split (null when none; time before it is
// another file's to carry, and a session across it starts there), [?2, ?3) the
// month, ?4 where the stored starts may begin (before ?2 when the split is in the month).
constexpr const char* kMonthSessions =
    "INSERT INTO outgoing.sessions (application_id, started_at, ended_at, project_id)"
    " SELECT application_id, CASE WHEN ?1 IS NULL THEN started_at ELSE max(started_at, ?1) END, ended_at, project_id"
    " FROM main.activity_sessions WHERE started_at >= ?4 AND started_at < ?3"
    " AND CASE WHEN ?1 IS NULL THEN started_at ELSE max(started_at, ?1) END >= ?2"
    " AND application_id NOT IN (SELECT id FROM main.applications WHERE excluded <> 0)"
    " AND (?1 IS NULL OR ended_at > ?1) ORDER BY started_at";
// Only time away given to a project counts anywhere; its label (the user's own words) stays here.
constexpr const char* kMonthAway =
    "INSERT INTO outgoing.away_entries (started_at, ended_at, project_id)"
    " SELECT CASE WHEN ?1 IS NULL THEN started_at ELSE max(started_at, ?1) END, ended_at, project_id"
    " FROM main.away_entries WHERE project_id IS NOT NULL AND started_at >= ?4 AND started_at < ?3"
    " AND CASE WHEN ?1 IS NULL THEN started_at ELSE max(started_at, ?1) END >= ?2"
    " AND (?1 IS NULL OR ended_at > ?1) ORDER BY started_at";
// The same rows, summed: every column of every row moves the sum (kept small
// by the moduli, so it cannot overflow), so a trimmed start, a session moved
// to another application or project, or an application excluded changes it.
constexpr const char* kMonthFingerprint =
    "SELECT (SELECT count(*) || ':' || ifnull(sum(id % 1000003 + 3 * (application_id % 1000033)"
    " + 5 * (started_at % 1000000007) + 7 * (ended_at % 998244353) + 11 * (ifnull(project_id, 0) % 1000037)), 0)"
    " FROM main.activity_sessions WHERE started_at >= ?4 AND started_at < ?3"
    " AND CASE WHEN ?1 IS NULL THEN started_at ELSE max(started_at, ?1) END >= ?2"
    " AND application_id NOT IN (SELECT id FROM main.applications WHERE excluded <> 0)"
    " AND (?1 IS NULL OR ended_at > ?1))"
    " || '/' || (SELECT count(*) || ':' || ifnull(sum(id % 1000003 + 3 * (project_id % 1000033)"
    " + 5 * (started_at % 1000000007) + 7 * (ended_at % 998244353)), 0)"
    " FROM main.away_entries WHERE project_id IS NOT NULL AND started_at >= ?4 AND started_at < ?3"
    " AND CASE WHEN ?1 IS NULL THEN started_at ELSE max(started_at, ?1) END >= ?2"
    " AND (?1 IS NULL OR ended_at > ?1))";
constexpr const char* kStartsRange =
    "SELECT min(first), max(last) FROM (SELECT min(started_at) AS first, max(started_at) AS last FROM main.activity_sessions"
    " UNION ALL SELECT min(started_at), max(started_at) FROM main.away_entries WHERE project_id IS NOT NULL)";
constexpr const char* kOutgoingDevice = "INSERT INTO outgoing.device (key, value) VALUES (?1, ?2)";
// Everything a file's schema holds but where its pages start.
constexpr const char* kSchemaRows =
    "SELECT type, name, tbl_name, ifnull(sql, '') FROM %s.sqlite_schema ORDER BY type, name";
constexpr const char* kReadDevice = "SELECT key, value FROM device";
// Only what the other computers use: an application's paths, key and icon stay unread.
constexpr const char* kReadApplications = "SELECT id, display_name, category FROM applications";
constexpr const char* kReadSessions[] = {
    "SELECT application_id, started_at, ended_at, NULL FROM sessions WHERE ended_at >= started_at",
    "SELECT application_id, started_at, ended_at, project_id FROM sessions WHERE ended_at >= started_at",
};
constexpr const char* kReadProjects = "SELECT id, name, color, archived FROM projects";
constexpr const char* kReadAway = "SELECT started_at, ended_at, project_id FROM away_entries WHERE ended_at > started_at";

constexpr const char* kReadMonths = "SELECT month, write_counter FROM months";

constexpr const char* kNotOurs = "not an Hourloom sync file";
constexpr const char* kOtherComputer = "the file's computer differs from its name";
constexpr const char* kDamaged = "the file is damaged";

Result<void> fill_device_table(Connection& db, std::span<const std::pair<const char*, std::string>> rows) {
  for (const auto& [key, value] : rows) {
    auto statement = db.prepare(kOutgoingDevice);
    if (!statement) return pass_on(statement);
    statement->bind(1, std::string_view(key)).bind(2, value);
    if (auto done = statement->run(); !done) return done;
  }
  return {};
}

Result<void> create_tables(Connection& db, Kind kind) {
  if (auto done = db.execute_batch(kDeviceTable); !done) return done;
  switch (kind) {
    case Kind::whole_1:
      if (auto done = db.execute_batch(kWholeApplications); !done) return done;
      return db.execute_batch(kVersion1Sessions);
    case Kind::whole_2:
      for (const char* sql : {kWholeApplications, kSessionsTable, kProjectsTable, kAwayTable}) {
        if (auto done = db.execute_batch(sql); !done) return done;
      }
      return {};
    case Kind::head:
      if (auto done = db.execute_batch(kProjectsTable); !done) return done;
      return db.execute_batch(kHeadTables);
    case Kind::month:
      if (auto done = db.execute_batch(kSessionsTable); !done) return done;
      return db.execute_batch(kAwayTable);
  }
  return {};
}

// Runs `fill` on `staging`, a new file attached to the shared connection as "outgoing".
template <class Fill>
Result<void> write_outgoing(Connection& db, const std::filesystem::path& staging, Kind kind, Fill&& fill) {
  std::error_code ec;
  std::filesystem::remove(staging, ec);
  auto attach = db.prepare(kAttachOutgoing);
  if (!attach) return pass_on(attach);
  attach->bind(1, utf8_from_path(staging));
  if (auto done = attach->run(); !done) return done;
  auto filled = [&]() -> Result<void> {
    if (auto done = db.execute_batch(kOutgoingPragmas); !done) return done;
    if (auto done = create_tables(db, kind); !done) return done;
    return fill();
  }();
  auto detached = db.execute_batch(kDetachOutgoing);
  if (!filled) return filled;
  return detached;
}

// The write in the file's header (its application id, which nothing else
// uses): two writes of a file of the same size, made within a coarse clock's
// grain, would otherwise have the same size, time and header, and a reader
// would take the new one for the one it read before.
Result<void> stamp_write(Connection& db, std::int64_t write_counter) {
  const std::string pragma = "PRAGMA outgoing.application_id = " + std::to_string(write_counter & 0x7fffffff);
  return db.execute_batch(pragma.c_str());
}

// The bounds a month's statements take: the split, the month, and where the stored starts may begin.
void bind_month(sqlite::Statement& statement, int month, std::optional<std::int64_t> split_at) {
  const auto [from, to] = sync_month_span(month);
  if (split_at) statement.bind(1, *split_at);
  statement.bind(2, from).bind(3, to);
  statement.bind(4, split_at && *split_at >= from && *split_at < to ? std::numeric_limits<std::int64_t>::min() : from);
}

// The schema rows of database `schema` on `db`, one text per object.
Result<std::vector<std::string>> schema_rows(Connection& db, const std::string& schema) {
  std::string sql = kSchemaRows;
  sql.replace(sql.find("%s"), 2, schema);
  auto statement = db.prepare(sql.c_str());
  if (!statement) return pass_on(statement);
  std::vector<std::string> rows;
  for (;;) {
    auto row = statement->step();
    if (!row) return pass_on(row);
    if (!*row) return rows;
    rows.push_back(statement->column_text(0) + '\x1f' + statement->column_text(1) + '\x1f' +
                   statement->column_text(2) + '\x1f' + statement->column_text(3));
  }
}

std::vector<std::string> schema_of(Kind kind) {
  auto db = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY);
  if (!db || !db->execute_batch("ATTACH DATABASE ':memory:' AS outgoing") || !create_tables(*db, kind)) return {};
  return schema_rows(*db, "outgoing").value_or(std::vector<std::string>{});
}

// The schema of each kind this program reads, as SQLite keeps it: made once,
// the same way the outgoing file is, so the comparison cannot drift from the writer.
const std::vector<std::string>& our_schema(Kind kind) {
  static const std::vector<std::string> rows[] = {schema_of(Kind::whole_1), schema_of(Kind::whole_2),
                                                  schema_of(Kind::head), schema_of(Kind::month)};
  return rows[static_cast<int>(kind)];
}

// Bounds on what any statement on an untrusted file may build or run: a value
// is at most a few icons' worth, and nothing needs deep expressions, long
// statements, attachments or triggers.
constexpr std::pair<int, int> kUntrustedLimits[] = {
    {SQLITE_LIMIT_LENGTH, 1 << 20},
    {SQLITE_LIMIT_SQL_LENGTH, 4096},
    {SQLITE_LIMIT_COLUMN, 16},
    {SQLITE_LIMIT_EXPR_DEPTH, 16},
    {SQLITE_LIMIT_COMPOUND_SELECT, 2},
    {SQLITE_LIMIT_VDBE_OP, 10'000},
    {SQLITE_LIMIT_FUNCTION_ARG, 4},
    {SQLITE_LIMIT_ATTACHED, 0},
    {SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 16},
    {SQLITE_LIMIT_VARIABLE_NUMBER, 4},
    {SQLITE_LIMIT_TRIGGER_DEPTH, 1},
};

// Opens a copy of an untrusted file so that nothing in it can run or write.
Result<Connection> open_untrusted(const std::filesystem::path& copy) {
  // Written with a rollback journal and copied alone, so a read-only open creates nothing beside it.
  auto db = Connection::open(utf8_from_path(copy), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  if (!db) return db;
  sqlite3* handle = db->handle();
  for (const auto& [limit, value] : kUntrustedLimits) {
    sqlite3_limit(handle, limit, value);
    // A limit is lowered only as far as the library allows: it must hold what we asked.
    if (sqlite3_limit(handle, limit, -1) > value) return fail("the reader's limits could not be set");
  }
  const std::pair<int, int> settings[] = {
      {SQLITE_DBCONFIG_DEFENSIVE, 1},     {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0}, {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
      {SQLITE_DBCONFIG_ENABLE_VIEW, 0},   {SQLITE_DBCONFIG_ENABLE_FKEY, 0},
  };
  for (const auto& [option, value] : settings) {
    int now = -1;
    if (sqlite3_db_config(handle, option, value, &now) != SQLITE_OK || now != value)
      return fail("the reader's defences could not be set");
  }
  if (auto done = db->execute_batch("PRAGMA cell_size_check = ON; PRAGMA trusted_schema = OFF;"); !done) return pass_on(done);
  return db;
}

// The kind of file found where a head (or a whole file of an earlier version) is, or where a month file is.
Result<Kind> check_file(Connection& db, bool month_file) {
  // SQLite reads the header and parses the schema (without running any of it)
  // first: garbage is not a database at all, a cut or scribbled file of ours fails later.
  const auto unreadable = [](const Error& error) {
    return fail(error.message == "file is not a database" ? kNotOurs : kDamaged);
  };
  auto version = db.prepare("PRAGMA user_version");
  if (!version) return unreadable(version.error());
  auto has_version = version->step();
  if (!has_version) return unreadable(has_version.error());
  if (!*has_version) return fail(kDamaged);
  const std::int64_t format = version->column_int64(0);
  if (format > kSyncFormatVersion)
    return fail("written by a newer Hourloom: needs sync file version " + std::to_string(format) +
                ", this one reads version " + std::to_string(kSyncFormatVersion));
  if (format < 1 || (month_file && format < 3)) return fail(kNotOurs);
  const Kind kind = month_file ? Kind::month : format == 1 ? Kind::whole_1 : format == 2 ? Kind::whole_2 : Kind::head;
  // The schema exactly: a generated column, a view, a virtual table or an
  // index on an expression can make reading a small file do unbounded work.
  auto schema = schema_rows(db, "main");
  if (!schema) return fail(kDamaged);
  if (our_schema(kind).empty() || *schema != our_schema(kind)) return fail(kNotOurs);
  auto check = db.prepare("PRAGMA quick_check(1)");
  if (!check) return fail(kDamaged);
  auto row = check->step();
  if (!row || !*row || check->column_text(0) != "ok") return fail(kDamaged);
  return kind;
}

// At most `bytes` bytes of UTF-8 text, cut before a character that would not fit whole.
std::string capped(std::string text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

constexpr std::size_t kMaxNameBytes = 200;

Result<DeviceInfo> read_device(Connection& db) {
  auto statement = db.prepare(kReadDevice);
  if (!statement) return fail(kNotOurs);
  DeviceInfo device;
  for (;;) {
    auto row = statement->step();
    if (!row) return fail(kNotOurs);
    if (!*row) break;
    const std::string key = statement->column_text(0);
    std::string value = statement->column_text(1);
    if (key == "identity") device.identity = std::move(value);
    if (key == "name") device.name = std::move(value);
    if (key == "platform") device.platform = std::move(value);
    if (key == "write_counter") device.write_counter = parse_int64(value).value_or(-1);
    if (key == "written_at") device.written_at = parse_int64(value).value_or(0);
  }
  if (!is_device_identity(device.identity) || device.write_counter < 0) return fail(kNotOurs);
  device.name = capped(std::move(device.name), kMaxNameBytes);
  if (device.platform != "linux" && device.platform != "windows") device.platform = "other";
  return device;
}

// Every row of `sql` through `row`, which answers an error to stop the read.
template <class Row>
Result<void> each_row(Connection& db, const char* sql, Row row) {
  auto statement = db.prepare(sql);
  if (!statement) return fail(kNotOurs);
  for (;;) {
    auto more = statement->step();
    if (!more) return pass_on(more);
    if (!*more) return {};
    if (auto done = row(*statement); !done) return done;
  }
}

Result<void> read_applications(Connection& db, std::vector<SyncApplication>& out) {
  return each_row(db, kReadApplications, [&](const sqlite::Statement& s) -> Result<void> {
    SyncApplication app;
    app.id = s.column_int64(0);
    app.display_name = capped(s.column_text(1), kMaxNameBytes);
    app.category = capped(s.column_text(2), kMaxNameBytes);
    out.push_back(std::move(app));
    return {};
  });
}

// Unsigned: the difference of two hostile values may not fit a signed one.
bool longer_than(std::int64_t start, std::int64_t end, std::int64_t most) {
  return static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(start) > static_cast<std::uint64_t>(most);
}

Result<void> read_sessions(Connection& db, Kind kind, std::vector<SyncSession>& out) {
  // Room for all of them at once: growing a vector of a month's sessions step by
  // step touches fresh memory several times over, which cost more than the read.
  if (auto counted = db.prepare("SELECT count(*) FROM sessions"); counted && counted->step().value_or(false))
    out.reserve(out.size() + static_cast<std::size_t>(std::clamp<std::int64_t>(counted->column_int64(0), 0, 1 << 22)));
  return each_row(db, kReadSessions[kind == Kind::whole_1 ? 0 : 1], [&](const sqlite::Statement& s) -> Result<void> {
    SyncSession session{s.column_int64(0), s.column_int64(1), s.column_int64(2), std::nullopt};
    if (!s.column_is_null(3)) session.project_id = s.column_int64(3);
    if (longer_than(session.started_at, session.ended_at, kMaxSyncSessionMs)) return fail(kSessionTooLong);
    out.push_back(session);
    return {};
  });
}

// A project's colour is shown as it is: anything but "#rrggbb" is no colour.
std::string checked_color(std::string color) {
  const bool ok = color.size() == 7 && color[0] == '#' && std::ranges::all_of(color.substr(1), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
  return ok ? color : std::string();
}

Result<void> read_projects(Connection& db, std::vector<SyncProject>& out) {
  return each_row(db, kReadProjects, [&](const sqlite::Statement& s) -> Result<void> {
    out.push_back({s.column_int64(0), capped(s.column_text(1), kMaxNameBytes), checked_color(s.column_text(2)),
                   s.column_int64(3) != 0});
    return {};
  });
}

Result<void> read_away(Connection& db, std::vector<SyncAway>& out) {
  return each_row(db, kReadAway, [&](const sqlite::Statement& s) -> Result<void> {
    const SyncAway away{s.column_int64(0), s.column_int64(1), s.column_int64(2)};
    if (longer_than(away.started_at, away.ended_at, kMaxSyncAwayMs)) return fail(kAwayTooLong);
    out.push_back(away);
    return {};
  });
}

Result<void> read_months(Connection& db, std::vector<SyncMonth>& out) {
  return each_row(db, kReadMonths, [&](const sqlite::Statement& s) -> Result<void> {
    if (!is_sync_month(s.column_int64(0)) || s.column_int64(1) < 0) return fail(kNotOurs);
    out.push_back({static_cast<int>(s.column_int64(0)), s.column_int64(1)});
    return {};
  });
}

// A month file's own rows: the computer, the month and the write that wrote it.
Result<SyncMonth> read_month_device(Connection& db, std::string_view identity) {
  auto statement = db.prepare(kReadDevice);
  if (!statement) return fail(kNotOurs);
  std::string found;
  std::optional<std::int64_t> month, counter;
  for (;;) {
    auto row = statement->step();
    if (!row) return fail(kNotOurs);
    if (!*row) break;
    const std::string key = statement->column_text(0);
    if (key == "identity") found = statement->column_text(1);
    if (key == "month") month = parse_int64(statement->column_text(1));
    if (key == "write_counter") counter = parse_int64(statement->column_text(1));
  }
  if (!is_device_identity(found) || !month || !counter || *counter < 0 || !is_sync_month(*month))
    return fail(kNotOurs);
  if (found != identity) return fail(kOtherComputer);
  return SyncMonth{static_cast<int>(*month), *counter};
}

// Every start inside the month: a forged file could otherwise replace another month's time.
template <class Rows>
bool all_start_in(const Rows& rows, int month) {
  const auto [from, to] = sync_month_span(month);
  return std::ranges::all_of(rows, [from, to](const auto& row) { return row.started_at >= from && row.started_at < to; });
}

class ScratchFile {
 public:
  explicit ScratchFile(std::filesystem::path path) : path_(std::move(path)) {}
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }

 private:
  std::filesystem::path path_;
};

template <class Read>
auto read_checked(const std::filesystem::path& file, const std::filesystem::path& scratch, bool month_file, Read&& read)
    -> ReadResult<typename decltype(read(std::declval<Connection&>(), Kind{}))::value_type> {
  const auto verdict = [](const Error& error) { return std::unexpected(ReadFailure{error.message}); };
  ScratchFile cleanup(scratch);
  // A private copy: the original may be replaced, truncated or removed at any moment.
  if (auto copied = copy_untrusted(file, scratch, kMaxSyncFileBytes); !copied) return std::unexpected(copied.error());
  auto db = open_untrusted(scratch);
  if (!db) return std::unexpected(ReadFailure{kNotOurs});
  auto kind = check_file(*db, month_file);
  if (!kind) return verdict(kind.error());
  auto content = read(*db, *kind);
  if (!content) return verdict(content.error());
  return std::move(*content);
}

}  // namespace

bool is_device_identity(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string new_device_identity() {
  std::random_device random;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string identity;
  for (int i = 0; i < 8; ++i) {
    const unsigned word = random();
    for (int shift = 0; shift < 16; shift += 4) identity.push_back(kHex[(word >> shift) & 0xf]);
  }
  return identity;
}

std::filesystem::path sync_file_path(const std::filesystem::path& folder, std::string_view identity) {
  return folder / kSyncSubfolder / (std::string(identity) + kSyncFileExtension);
}

int sync_month_of(std::int64_t ms) {
  using namespace std::chrono;
  if (ms < 0) return kFirstSyncMonth;
  if (ms >= sync_month_span(kLastSyncMonth).first) return kLastSyncMonth;
  const year_month_day day{floor<days>(sys_time<milliseconds>{milliseconds{ms}})};
  return static_cast<int>(day.year()) * 100 + static_cast<int>(static_cast<unsigned>(day.month()));
}

std::pair<std::int64_t, std::int64_t> sync_month_span(int month) {
  using namespace std::chrono;
  const auto start = [](int m) {
    const year_month_day first{std::chrono::year{m / 100}, std::chrono::month{static_cast<unsigned>(m % 100)}, day{1}};
    return duration_cast<milliseconds>(sys_days{first}.time_since_epoch()).count();
  };
  const std::int64_t from = month <= kFirstSyncMonth ? std::numeric_limits<std::int64_t>::min() : start(month);
  const std::int64_t to = month >= kLastSyncMonth ? std::numeric_limits<std::int64_t>::max() : start(next_sync_month(month));
  return {from, to};
}

bool is_sync_month(std::int64_t month) {
  return month >= kFirstSyncMonth && month <= kLastSyncMonth && month % 100 >= 1 && month % 100 <= 12;
}

int next_sync_month(int month) { return month % 100 == 12 ? month + 89 : month + 1; }

std::string sync_month_file_name(std::string_view identity, int month) {
  // Every month a file may hold has a four-digit year.
  const int number = month % 100;
  return std::string(identity) + "." + std::to_string(month / 100) + (number < 10 ? "-0" : "-") +
         std::to_string(number) + kSyncFileExtension;
}

std::filesystem::path sync_month_file_path(const std::filesystem::path& folder, std::string_view identity, int month) {
  return folder / kSyncSubfolder / sync_month_file_name(identity, month);
}

Result<void> write_sync_head(Connection& db, const DeviceInfo& device, const std::vector<SyncMonth>& months,
                             const std::filesystem::path& staging) {
  return write_outgoing(db, staging, Kind::head, [&]() -> Result<void> {
    if (auto done = db.execute_batch(kHeadRows); !done) return done;
    if (auto done = stamp_write(db, device.write_counter); !done) return done;
    for (const SyncMonth& month : months) {
      auto statement = db.prepare_cached(kOutgoingMonth);
      if (!statement) return pass_on(statement);
      statement->bind(1, std::int64_t{month.month}).bind(2, month.write_counter);
      if (auto done = statement->run(); !done) return done;
    }
    const std::pair<const char*, std::string> rows[] = {
        {"identity", device.identity},
        {"name", device.name},
        {"platform", device.platform},
        {"write_counter", std::to_string(device.write_counter)},
        {"written_at", std::to_string(device.written_at)},
    };
    return fill_device_table(db, rows);
  });
}

Result<void> write_sync_month(Connection& db, std::string_view identity, const SyncMonth& month,
                             const std::filesystem::path& staging, std::optional<std::int64_t> split_at) {
  return write_outgoing(db, staging, Kind::month, [&]() -> Result<void> {
    for (const char* sql : {kMonthSessions, kMonthAway}) {
      auto rows = db.prepare(sql);
      if (!rows) return pass_on(rows);
      bind_month(*rows, month.month, split_at);
      if (auto done = rows->run(); !done) return done;
    }
    if (auto done = db.execute_batch("PRAGMA outgoing.user_version = 3;"); !done) return done;
    if (auto done = stamp_write(db, month.write_counter); !done) return done;
    const std::pair<const char*, std::string> rows[] = {
        {"identity", std::string(identity)},
        {"month", std::to_string(month.month)},
        {"write_counter", std::to_string(month.write_counter)},
    };
    return fill_device_table(db, rows);
  });
}

Result<std::string> sync_month_fingerprint(Connection& db, int month, std::optional<std::int64_t> split_at) {
  auto statement = db.prepare_cached(kMonthFingerprint);
  if (!statement) return pass_on(statement);
  bind_month(*statement, month, split_at);
  auto row = statement->step();
  if (!row) return pass_on(row);
  const std::string fingerprint = *row ? statement->column_text(0) : std::string();
  if (fingerprint == "0:0/0:0") return std::string();  // nothing in the month
  return fingerprint + "/" + (split_at ? std::to_string(*split_at) : std::string());
}

Result<std::vector<int>> sync_months_with_time(Connection& db, std::optional<std::int64_t> split_at) {
  auto statement = db.prepare(kStartsRange);
  if (!statement) return pass_on(statement);
  auto row = statement->step();
  if (!row) return pass_on(row);
  std::vector<int> months;
  if (!*row || statement->column_is_null(0)) return months;
  const std::int64_t last = std::max(statement->column_int64(1), split_at.value_or(std::numeric_limits<std::int64_t>::min()));
  for (int month = sync_month_of(statement->column_int64(0)); month <= sync_month_of(last); month = next_sync_month(month))
    months.push_back(month);
  return months;
}

Result<void> publish_sync_snapshot(const std::filesystem::path& staging, const std::filesystem::path& target) {
  std::error_code ec;
  std::filesystem::create_directory(target.parent_path(), ec);
  if (ec) return fail(ec.message());
  return write_replacing(target, [&staging](std::ostream& out) -> Result<void> {
    std::ifstream in(staging, std::ios::binary);
    if (!in) return fail("the staged sync file cannot be read");
    out << in.rdbuf();
    if (!out) return fail("the sync file could not be written");
    return {};
  });
}

ReadResult<SyncFileContent> read_sync_file(const std::filesystem::path& file, std::string_view identity,
                                       const std::filesystem::path& scratch) {
  return read_checked(file, scratch, false, [identity](Connection& db, Kind kind) -> Result<SyncFileContent> {
    SyncFileContent content;
    auto device = read_device(db);
    if (!device) return pass_on(device);
    if (device->identity != identity) return fail(kOtherComputer);
    content.device = std::move(*device);
    if (auto done = read_applications(db, content.applications); !done) return pass_on(done);
    if (kind != Kind::head) {
      if (auto done = read_sessions(db, kind, content.sessions); !done) return pass_on(done);
    }
    if (kind != Kind::whole_1) {
      if (auto done = read_projects(db, content.projects); !done) return pass_on(done);
    }
    if (kind == Kind::whole_2) {
      if (auto done = read_away(db, content.away); !done) return pass_on(done);
    }
    if (kind == Kind::head) {
      content.head = true;
      if (auto done = read_months(db, content.months); !done) return pass_on(done);
    }
    return content;
  });
}

ReadResult<SyncMonthContent> read_sync_month_file(const std::filesystem::path& file, std::string_view identity, int month,
                                                const std::filesystem::path& scratch) {
  return read_checked(file, scratch, true, [identity, month](Connection& db, Kind kind) -> Result<SyncMonthContent> {
    SyncMonthContent content;
    auto device = read_month_device(db, identity);
    if (!device) return pass_on(device);
    if (device->month != month) return fail(kOutsideItsMonth);
    content.month = *device;
    if (auto done = read_sessions(db, kind, content.sessions); !done) return pass_on(done);
    if (auto done = read_away(db, content.away); !done) return pass_on(done);
    if (!all_start_in(content.sessions, month) || !all_start_in(content.away, month)) return fail(kOutsideItsMonth);
    return content;
  });
}

ReadResult<DeviceInfo> read_sync_file_device(const std::filesystem::path& file, const std::filesystem::path& scratch) {
  return read_checked(file, scratch, false, [](Connection& db, Kind) { return read_device(db); });
}

}  // namespace hourloom
