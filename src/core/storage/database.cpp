#include "core/storage/database.hpp"

#include <exception>
#include <iterator>
#include <string>
#include <system_error>

namespace hourloom {

namespace {

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

// These only configure the connection.
constexpr const char* kReadOnlyPragmas =
    "PRAGMA foreign_keys = ON;"
    "PRAGMA busy_timeout = 3000;";
constexpr const char* kPragmas =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = NORMAL;";

// The ladder: step N brings a database from version N-1 to N. A step is
// never changed once released, since databases out there were made by it;
// a new schema is a new step at the end.
constexpr const char* kStep1 =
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

// Projects become real: archiving, default projects by application and by
// category, and the stretches the tracker did not count with what the user
// said they were.
constexpr const char* kStep2 =
    "ALTER TABLE projects ADD COLUMN archived INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE applications ADD COLUMN default_project_id INTEGER REFERENCES projects(id) ON DELETE SET NULL;"
    "CREATE TABLE category_projects ("
    " category TEXT PRIMARY KEY,"
    " project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE);"
    "CREATE TABLE away_gaps ("
    " id INTEGER PRIMARY KEY,"
    " started_at INTEGER NOT NULL,"
    " ended_at INTEGER NOT NULL,"
    " reason TEXT NOT NULL,"
    " dismissed INTEGER NOT NULL DEFAULT 0,"
    " CHECK (ended_at >= started_at));"
    "CREATE INDEX idx_gaps_started ON away_gaps(started_at);"
    "CREATE TABLE away_entries ("
    " id INTEGER PRIMARY KEY,"
    " started_at INTEGER NOT NULL,"
    " ended_at INTEGER NOT NULL,"
    " label TEXT NOT NULL,"
    " project_id INTEGER REFERENCES projects(id) ON DELETE SET NULL,"
    " CHECK (ended_at > started_at));"
    "CREATE INDEX idx_away_started ON away_entries(started_at);"
    "CREATE INDEX idx_sessions_project ON activity_sessions(project_id);";

constexpr const char* kSteps[] = {kStep1, kStep2};
static_assert(std::size(kSteps) == kSchemaVersion, "one step per schema version");

constexpr const char* kRepairDurations =
    "UPDATE activity_sessions SET duration_seconds = (ended_at - started_at) / 1000 "
    "WHERE duration_seconds != (ended_at - started_at) / 1000";

// One step, whole or not at all: a failed step leaves the version it found.
[[nodiscard]] Result<void> run_step(Connection& db, std::int64_t to_version) {
  auto transaction = sqlite::Transaction::begin(db);
  if (!transaction) return pass_on(transaction);
  if (auto done = db.execute_batch(kSteps[to_version - 1]); !done) return done;
  const std::string set_version = "PRAGMA user_version = " + std::to_string(to_version);
  if (auto done = db.execute_batch(set_version.c_str()); !done) return done;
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
  // Read before anything writes: a newer file must be left exactly as it is,
  // and switching it to WAL would already change its header.
  if (auto done = db->execute_batch(kReadOnlyPragmas); !done) return pass_on(done);
  auto version = schema_version(*db);
  if (!version) return pass_on(version);
  if (*version > kSchemaVersion) {
    return fail("the database was written by a newer version of Hourloom (schema " + std::to_string(*version) +
                "; this version reads up to " + std::to_string(kSchemaVersion) + "); it was left unchanged");
  }
  if (auto done = db->execute_batch(kPragmas); !done) return pass_on(done);
  for (std::int64_t next = *version + 1; next <= kSchemaVersion; ++next) {
    if (auto done = run_step(*db, next); !done) return pass_on(done);
  }

  if (auto done = db->execute_batch(kRepairDurations); !done) return pass_on(done);
  return db;
}

}  // namespace hourloom
