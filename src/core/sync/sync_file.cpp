#include "core/sync/sync_file.hpp"

#include <algorithm>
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
constexpr const char* kDeviceAndApplications =
    "CREATE TABLE outgoing.device (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE outgoing.applications (id INTEGER PRIMARY KEY, exe_key TEXT NOT NULL, display_name TEXT NOT NULL,"
    " executable_path TEXT NOT NULL, category TEXT NOT NULL, icon_png BLOB);";
// What the previous version wrote, still read.
constexpr const char* kVersion1Sessions =
    "CREATE TABLE outgoing.sessions (application_id INTEGER NOT NULL, started_at INTEGER NOT NULL,"
    " ended_at INTEGER NOT NULL);";
constexpr const char* kVersion2Tables =
    "CREATE TABLE outgoing.sessions (application_id INTEGER NOT NULL, started_at INTEGER NOT NULL,"
    " ended_at INTEGER NOT NULL, project_id INTEGER);"
    "CREATE TABLE outgoing.projects (id INTEGER PRIMARY KEY, name TEXT NOT NULL, color TEXT NOT NULL,"
    " archived INTEGER NOT NULL);"
    "CREATE TABLE outgoing.away_entries (started_at INTEGER NOT NULL, ended_at INTEGER NOT NULL,"
    " project_id INTEGER NOT NULL);";
// Only what the other computers use: names, categories and sessions. The
// paths (which usually hold the login name), keys and icons stay empty in
// columns earlier readers expect, and an excluded application is not there
// at all, nor are its sessions from before it was excluded.
constexpr const char* kOutgoingRows =
    "INSERT INTO outgoing.applications (id, exe_key, display_name, executable_path, category, icon_png)"
    " SELECT id, '', display_name, '', category, NULL FROM main.applications WHERE excluded = 0;"
    // Archived projects too: their time stays in every report.
    "INSERT INTO outgoing.projects (id, name, color, archived) SELECT id, name, color, archived FROM main.projects;"
    "PRAGMA outgoing.user_version = 2;";
// ?1: the split (null when none); time before it is another file's to carry.
constexpr const char* kOutgoingSessions =
    "INSERT INTO outgoing.sessions (application_id, started_at, ended_at, project_id)"
    " SELECT application_id, CASE WHEN ?1 IS NULL THEN started_at ELSE max(started_at, ?1) END, ended_at, project_id"
    " FROM main.activity_sessions"
    " WHERE application_id NOT IN (SELECT id FROM main.applications WHERE excluded <> 0)"
    " AND (?1 IS NULL OR ended_at > ?1) ORDER BY started_at";
// Only time away given to a project counts anywhere; its label (the user's own words) stays here.
constexpr const char* kOutgoingAway =
    "INSERT INTO outgoing.away_entries (started_at, ended_at, project_id)"
    " SELECT CASE WHEN ?1 IS NULL THEN started_at ELSE max(started_at, ?1) END, ended_at, project_id"
    " FROM main.away_entries WHERE project_id IS NOT NULL AND (?1 IS NULL OR ended_at > ?1) ORDER BY started_at";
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

constexpr const char* kNotOurs = "not an Hourloom sync file";
constexpr const char* kDamaged = "the file is damaged";

Result<void> fill_device_table(Connection& db, const DeviceInfo& device) {
  const std::pair<const char*, std::string> rows[] = {
      {"identity", device.identity},
      {"name", device.name},
      {"platform", device.platform},
      {"write_counter", std::to_string(device.write_counter)},
      {"written_at", std::to_string(device.written_at)},
  };
  for (const auto& [key, value] : rows) {
    auto statement = db.prepare(kOutgoingDevice);
    if (!statement) return pass_on(statement);
    statement->bind(1, std::string_view(key)).bind(2, value);
    if (auto done = statement->run(); !done) return done;
  }
  return {};
}

Result<void> create_tables(Connection& db, std::int64_t version) {
  if (auto done = db.execute_batch(kDeviceAndApplications); !done) return done;
  return db.execute_batch(version == 1 ? kVersion1Sessions : kVersion2Tables);
}

Result<void> fill_outgoing(Connection& db, const DeviceInfo& device, std::optional<std::int64_t> split_at) {
  if (auto done = db.execute_batch(kOutgoingPragmas); !done) return done;
  if (auto done = create_tables(db, kSyncFormatVersion); !done) return done;
  if (auto done = db.execute_batch(kOutgoingRows); !done) return done;
  for (const char* sql : {kOutgoingSessions, kOutgoingAway}) {
    auto rows = db.prepare(sql);
    if (!rows) return pass_on(rows);
    if (split_at) rows->bind(1, *split_at);
    if (auto done = rows->run(); !done) return done;
  }
  return fill_device_table(db, device);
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

std::vector<std::string> schema_of_version(std::int64_t version) {
  auto db = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY);
  if (!db || !db->execute_batch("ATTACH DATABASE ':memory:' AS outgoing") || !create_tables(*db, version))
    return {};
  return schema_rows(*db, "outgoing").value_or(std::vector<std::string>{});
}

// The schema of each version this program reads, as SQLite keeps it: made
// once, the same way the outgoing file is, so the comparison cannot drift from the writer.
const std::vector<std::string>& our_schema(std::int64_t version) {
  static const std::vector<std::string> rows[] = {schema_of_version(1), schema_of_version(2)};
  return rows[version == 1 ? 0 : 1];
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

Result<std::int64_t> check_file(Connection& db) {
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
  if (format < 1) return fail(kNotOurs);
  // The schema exactly: a generated column, a view, a virtual table or an
  // index on an expression can make reading a small file do unbounded work.
  auto schema = schema_rows(db, "main");
  if (!schema) return fail(kDamaged);
  if (our_schema(format).empty() || *schema != our_schema(format)) return fail(kNotOurs);
  auto check = db.prepare("PRAGMA quick_check(1)");
  if (!check) return fail(kDamaged);
  auto row = check->step();
  if (!row || !*row || check->column_text(0) != "ok") return fail(kDamaged);
  return format;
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

Result<void> read_sessions(Connection& db, std::int64_t format, std::vector<SyncSession>& out) {
  return each_row(db, kReadSessions[format == 1 ? 0 : 1], [&](const sqlite::Statement& s) -> Result<void> {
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
auto read_checked(const std::filesystem::path& file, const std::filesystem::path& scratch, Read&& read)
    -> ReadResult<typename decltype(read(std::declval<Connection&>(), std::int64_t{}))::value_type> {
  const auto verdict = [](const Error& error) { return std::unexpected(ReadFailure{error.message}); };
  ScratchFile cleanup(scratch);
  // A private copy: the original may be replaced, truncated or removed at any moment.
  if (auto copied = copy_untrusted(file, scratch, kMaxSyncFileBytes); !copied) return std::unexpected(copied.error());
  auto db = open_untrusted(scratch);
  if (!db) return std::unexpected(ReadFailure{kNotOurs});
  auto format = check_file(*db);
  if (!format) return verdict(format.error());
  auto content = read(*db, *format);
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

Result<void> write_sync_snapshot(Connection& db, const DeviceInfo& device, const std::filesystem::path& staging,
                                 std::optional<std::int64_t> split_at) {
  std::error_code ec;
  std::filesystem::remove(staging, ec);
  auto attach = db.prepare(kAttachOutgoing);
  if (!attach) return pass_on(attach);
  attach->bind(1, utf8_from_path(staging));
  if (auto done = attach->run(); !done) return done;
  auto filled = fill_outgoing(db, device, split_at);
  auto detached = db.execute_batch(kDetachOutgoing);
  if (!filled) return filled;
  return detached;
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
  return read_checked(file, scratch, [identity](Connection& db, std::int64_t format) -> Result<SyncFileContent> {
    SyncFileContent content;
    auto device = read_device(db);
    if (!device) return pass_on(device);
    if (device->identity != identity) return fail("the file's computer differs from its name");
    content.device = std::move(*device);
    if (auto done = read_applications(db, content.applications); !done) return pass_on(done);
    if (auto done = read_sessions(db, format, content.sessions); !done) return pass_on(done);
    if (format >= 2) {
      if (auto done = read_projects(db, content.projects); !done) return pass_on(done);
      if (auto done = read_away(db, content.away); !done) return pass_on(done);
    }
    return content;
  });
}

ReadResult<DeviceInfo> read_sync_file_device(const std::filesystem::path& file, const std::filesystem::path& scratch) {
  return read_checked(file, scratch, [](Connection& db, std::int64_t) { return read_device(db); });
}

}  // namespace hourloom
