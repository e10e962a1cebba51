#include "core/storage/database.hpp"

#include <exception>
#include <string>
#include <system_error>

namespace hourloom {

namespace {

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

constexpr const char* kPragmas =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = NORMAL;"
    "PRAGMA foreign_keys = ON;"
    "PRAGMA busy_timeout = 3000;";

constexpr const char* kCreateSchema =
    "CREATE TABLE applications ("
    " id INTEGER PRIMARY KEY,"
    " exe_key TEXT NOT NULL UNIQUE,"
    " display_name TEXT NOT NULL,"
    " executable_path TEXT NOT NULL,"
    " category TEXT NOT NULL DEFAULT 'Other',"
    " excluded INTEGER NOT NULL DEFAULT 0,"
    " icon_png BLOB,"
    " first_seen_at INTEGER NOT NULL);"
    "CREATE TABLE projects ("
    " id INTEGER PRIMARY KEY,"
    " name TEXT NOT NULL,"
    " color TEXT NOT NULL,"
    " created_at INTEGER NOT NULL);"
    "CREATE TABLE activity_sessions ("
    " id INTEGER PRIMARY KEY,"
    " application_id INTEGER NOT NULL REFERENCES applications(id) ON DELETE CASCADE,"
    " started_at INTEGER NOT NULL,"
    " ended_at INTEGER NOT NULL,"
    " duration_seconds INTEGER NOT NULL,"
    " project_id INTEGER REFERENCES projects(id) ON DELETE SET NULL,"
    " CHECK (ended_at >= started_at));"
    "CREATE INDEX idx_sessions_started ON activity_sessions(started_at);"
    "CREATE INDEX idx_sessions_ended ON activity_sessions(ended_at);"
    "CREATE INDEX idx_sessions_app ON activity_sessions(application_id);"
    "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);";

constexpr const char* kSetVersion1 = "PRAGMA user_version = 1";

constexpr const char* kRepairDurations =
    "UPDATE activity_sessions SET duration_seconds = (ended_at - started_at) / 1000 "
    "WHERE duration_seconds != (ended_at - started_at) / 1000";

[[nodiscard]] Result<void> migrate_to_version_1(Connection& db) {
  auto transaction = sqlite::Transaction::begin(db);
  if (!transaction) return pass_on(transaction);
  if (auto done = db.execute_batch(kCreateSchema); !done) return done;
  if (auto done = db.execute_batch(kSetVersion1); !done) return done;
  return transaction->commit();
}

// SQLite takes the path as UTF-8 text ending at the first NUL.
[[nodiscard]] Result<std::string> utf8_database_path(const std::filesystem::path& data_dir) {
  std::u8string path;
  try {
    // On Windows a name with an unpaired surrogate has no UTF-8 form; the conversion throws.
    path = (data_dir / kDatabaseFileName).u8string();
  } catch (const std::exception&) {
    return fail("the database path cannot be converted to UTF-8");
  }
  if (path.find(u8'\0') != std::u8string::npos) return fail("the database path contains a NUL character");
  return std::string(path.begin(), path.end());
}

}  // namespace

Result<std::int64_t> schema_version(Connection& db) {
  auto statement = db.prepare("PRAGMA user_version");
  if (!statement) return pass_on(statement);
  auto row = statement->step();
  if (!row) return pass_on(row);
  return *row ? statement->column_int64(0) : 0;
}

Result<void> make_durable(Connection& db, DurabilityStep step) {
  if (db.in_transaction()) return fail("cannot make a transaction durable while it is open");
  if (step == DurabilityStep::passive_checkpoint) {
    if (sqlite3_wal_checkpoint_v2(db.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) != SQLITE_OK)
      return std::unexpected(db.last_error());
    return {};
  }
  // In WAL mode the journal pointer is the WAL. Not yet opened (nothing
  // committed since the connection opened a file without one): nothing to sync.
  sqlite3_file* wal = nullptr;
  if (sqlite3_file_control(db.handle(), "main", SQLITE_FCNTL_JOURNAL_POINTER, &wal) != SQLITE_OK)
    return std::unexpected(db.last_error());
  if (wal == nullptr || wal->pMethods == nullptr) return {};
  if (const int rc = wal->pMethods->xSync(wal, SQLITE_SYNC_NORMAL); rc != SQLITE_OK) return fail(sqlite3_errstr(rc));
  return {};
}

std::int64_t changes_since_open(Connection& db) { return sqlite3_total_changes64(db.handle()); }

Result<Connection> open_database(const std::filesystem::path& data_dir, const char* vfs) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return fail(ec.message());

  auto path = utf8_database_path(data_dir);
  if (!path) return pass_on(path);

  auto db = Connection::open(*path, kOpenFlags, vfs);
  if (!db) return db;
  if (auto done = db->execute_batch(kPragmas); !done) return pass_on(done);

  auto version = schema_version(*db);
  if (!version) return pass_on(version);
  if (*version == 0) {
    if (auto done = migrate_to_version_1(*db); !done) return pass_on(done);
  }

  if (auto done = db->execute_batch(kRepairDurations); !done) return pass_on(done);
  return db;
}

}  // namespace hourloom
