#include "core/sync/sync_file.hpp"

#include <fstream>
#include <random>
#include <system_error>

#include <sqlite3.h>

#include "core/export/export_file.hpp"
#include "core/storage/settings.hpp"
#include "core/utf8_path.hpp"

namespace hourloom {

namespace {

constexpr const char* kAttachOutgoing = "ATTACH DATABASE ?1 AS outgoing";
constexpr const char* kDetachOutgoing = "DETACH DATABASE outgoing";
// The staged file is a scratch copy: what makes the published file durable
// is the sync before it replaces the old one, so staging syncs nothing.
constexpr const char* kOutgoingSchema =
    "PRAGMA outgoing.journal_mode = DELETE;"
    "PRAGMA outgoing.synchronous = OFF;"
    "CREATE TABLE outgoing.device (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE outgoing.applications (id INTEGER PRIMARY KEY, exe_key TEXT NOT NULL, display_name TEXT NOT NULL,"
    " executable_path TEXT NOT NULL, category TEXT NOT NULL, icon_png BLOB);"
    "CREATE TABLE outgoing.sessions (application_id INTEGER NOT NULL, started_at INTEGER NOT NULL,"
    " ended_at INTEGER NOT NULL);"
    "INSERT INTO outgoing.applications (id, exe_key, display_name, executable_path, category, icon_png)"
    " SELECT id, exe_key, display_name, executable_path, category, icon_png FROM main.applications;"
    "INSERT INTO outgoing.sessions (application_id, started_at, ended_at)"
    " SELECT application_id, started_at, ended_at FROM main.activity_sessions ORDER BY started_at;"
    "PRAGMA outgoing.user_version = 1;";
constexpr const char* kOutgoingDevice = "INSERT INTO outgoing.device (key, value) VALUES (?1, ?2)";

constexpr const char* kTableKinds =
    "SELECT name FROM sqlite_schema WHERE type = 'table' AND name IN ('device', 'applications', 'sessions')";
constexpr const char* kReadDevice = "SELECT key, value FROM device";
constexpr const char* kReadApplications =
    "SELECT id, exe_key, display_name, executable_path, category, icon_png FROM applications";
constexpr const char* kReadSessions =
    "SELECT application_id, started_at, ended_at FROM sessions WHERE ended_at >= started_at";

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

Result<void> fill_outgoing(Connection& db, const DeviceInfo& device) {
  if (auto done = db.execute_batch(kOutgoingSchema); !done) return done;
  return fill_device_table(db, device);
}

Result<std::int64_t> single_integer(Connection& db, const char* sql) {
  auto statement = db.prepare(sql);
  if (!statement) return pass_on(statement);
  auto row = statement->step();
  if (!row) return pass_on(row);
  if (!*row) return fail(kNotOurs);
  return statement->column_int64(0);
}

// Opens a copy of an untrusted file so that nothing in it can run or write.
Result<Connection> open_untrusted(const std::filesystem::path& copy) {
  // Written with a rollback journal and copied alone, so a read-only open creates nothing beside it.
  auto db = Connection::open(utf8_from_path(copy), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  if (!db) return db;
  sqlite3_db_config(db->handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db->handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db->handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(db->handle(), SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  if (auto done = db->execute_batch("PRAGMA cell_size_check = ON; PRAGMA trusted_schema = OFF;"); !done) return pass_on(done);
  return db;
}

Result<void> check_file(Connection& db) {
  auto check = db.prepare("PRAGMA quick_check(1)");
  // SQLite reads the header and the schema first: garbage is not a database at all,
  // a cut or scribbled file of ours fails later.
  if (!check) return fail(check.error().message == "file is not a database" ? kNotOurs : kDamaged);
  auto row = check->step();
  if (!row || !*row || check->column_text(0) != "ok") return fail(kDamaged);
  auto version = single_integer(db, "PRAGMA user_version");
  if (!version) return pass_on(version);
  if (*version > kSyncFormatVersion)
    return fail("written by a newer Hourloom: needs sync file version " + std::to_string(*version) +
                ", this one reads version " + std::to_string(kSyncFormatVersion));
  if (*version < 1) return fail(kNotOurs);
  auto kinds = db.prepare(kTableKinds);
  if (!kinds) return fail(kNotOurs);
  int tables = 0;
  for (;;) {
    auto next = kinds->step();
    if (!next) return fail(kNotOurs);
    if (!*next) break;
    ++tables;
  }
  if (tables != 3) return fail(kNotOurs);
  return {};
}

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
  constexpr std::size_t kMaxNameBytes = 200;
  if (device.name.size() > kMaxNameBytes) device.name.resize(kMaxNameBytes);
  if (device.platform != "linux" && device.platform != "windows") device.platform = "other";
  return device;
}

Result<void> read_applications(Connection& db, std::vector<SyncApplication>& out) {
  auto statement = db.prepare(kReadApplications);
  if (!statement) return fail(kNotOurs);
  for (;;) {
    auto row = statement->step();
    if (!row) return pass_on(row);
    if (!*row) return {};
    out.push_back({statement->column_int64(0), statement->column_text(1), statement->column_text(2),
                   statement->column_text(3), statement->column_text(4),
                   statement->column_is_null(5) ? std::vector<std::uint8_t>{} : statement->column_blob(5)});
  }
}

Result<void> read_sessions(Connection& db, std::vector<SyncSession>& out) {
  auto statement = db.prepare(kReadSessions);
  if (!statement) return fail(kNotOurs);
  for (;;) {
    auto row = statement->step();
    if (!row) return pass_on(row);
    if (!*row) return {};
    out.push_back({statement->column_int64(0), statement->column_int64(1), statement->column_int64(2)});
  }
}

// A private copy: the original may be replaced, truncated or removed at any moment.
ReadResult<std::filesystem::path> copy_in(const std::filesystem::path& file, const std::filesystem::path& scratch) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) return std::unexpected(ReadFailure{ec.message(), false});
  if (size > kMaxSyncFileBytes) return std::unexpected(ReadFailure{"the file is larger than any Hourloom sync file"});
  // Removed first: mingw's copy_file refuses to overwrite an existing file.
  std::filesystem::remove(scratch, ec);
  std::filesystem::copy_file(file, scratch, ec);
  if (ec) return std::unexpected(ReadFailure{ec.message(), false});
  return scratch;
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
    -> ReadResult<typename decltype(read(std::declval<Connection&>()))::value_type> {
  const auto verdict = [](const Error& error) { return std::unexpected(ReadFailure{error.message}); };
  ScratchFile cleanup(scratch);
  auto copy = copy_in(file, scratch);
  if (!copy) return std::unexpected(copy.error());
  auto db = open_untrusted(*copy);
  if (!db) return std::unexpected(ReadFailure{kNotOurs});
  if (auto checked = check_file(*db); !checked) return verdict(checked.error());
  auto content = read(*db);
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

Result<void> write_sync_snapshot(Connection& db, const DeviceInfo& device, const std::filesystem::path& staging) {
  std::error_code ec;
  std::filesystem::remove(staging, ec);
  auto attach = db.prepare(kAttachOutgoing);
  if (!attach) return pass_on(attach);
  attach->bind(1, utf8_from_path(staging));
  if (auto done = attach->run(); !done) return done;
  auto filled = fill_outgoing(db, device);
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
  return read_checked(file, scratch, [identity](Connection& db) -> Result<SyncFileContent> {
    SyncFileContent content;
    auto device = read_device(db);
    if (!device) return pass_on(device);
    if (device->identity != identity) return fail("the file's computer differs from its name");
    content.device = std::move(*device);
    if (auto done = read_applications(db, content.applications); !done) return pass_on(done);
    if (auto done = read_sessions(db, content.sessions); !done) return pass_on(done);
    return content;
  });
}

ReadResult<DeviceInfo> read_sync_file_device(const std::filesystem::path& file, const std::filesystem::path& scratch) {
  return read_checked(file, scratch, [](Connection& db) { return read_device(db); });
}

}  // namespace hourloom
