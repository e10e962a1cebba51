#include "core/sync/computers.hpp"

#include <algorithm>

#include <sqlite3.h>

namespace hourloom {

namespace {

constexpr const char* kIsAttached = "SELECT count(*) FROM pragma_database_list WHERE name = 'devices'";
constexpr const char* kAttach = "ATTACH DATABASE ?1 AS devices";
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS devices.computers ("
    " identity TEXT PRIMARY KEY, name TEXT NOT NULL, platform TEXT NOT NULL,"
    " write_counter INTEGER NOT NULL, read_at INTEGER NOT NULL, problem TEXT NOT NULL DEFAULT '',"
    " hidden_through INTEGER NOT NULL DEFAULT -1, longest_ms INTEGER NOT NULL DEFAULT 0,"
    " file_stamp TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE IF NOT EXISTS devices.computer_applications ("
    " identity TEXT NOT NULL, id INTEGER NOT NULL, exe_key TEXT NOT NULL, display_name TEXT NOT NULL,"
    " executable_path TEXT NOT NULL, category TEXT NOT NULL, icon_png BLOB, PRIMARY KEY (identity, id));"
    "CREATE TABLE IF NOT EXISTS devices.computer_sessions ("
    " identity TEXT NOT NULL, application_id INTEGER NOT NULL, started_at INTEGER NOT NULL, ended_at INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS devices.idx_computer_sessions ON computer_sessions (identity, started_at);"
    "CREATE TABLE IF NOT EXISTS devices.folder_state (id INTEGER PRIMARY KEY CHECK (id = 1), problem TEXT NOT NULL);";
constexpr const char* kAnyComputer = "SELECT count(*) FROM devices.computers";
constexpr const char* kComputerState =
    "SELECT write_counter, hidden_through, read_at, problem FROM devices.computers WHERE identity = ?1";
constexpr const char* kDeleteApplications = "DELETE FROM devices.computer_applications WHERE identity = ?1";
constexpr const char* kDeleteSessions = "DELETE FROM devices.computer_sessions WHERE identity = ?1";
constexpr const char* kUpsertComputer =
    "INSERT INTO devices.computers (identity, name, platform, write_counter, read_at, problem, hidden_through, longest_ms)"
    " VALUES (?1, ?2, ?3, ?4, ?5, '', -1, ?6) ON CONFLICT (identity) DO UPDATE SET name = excluded.name,"
    " platform = excluded.platform, write_counter = excluded.write_counter, read_at = excluded.read_at,"
    " problem = '', hidden_through = -1, longest_ms = excluded.longest_ms";
constexpr const char* kInsertApplication =
    "INSERT OR REPLACE INTO devices.computer_applications"
    " (identity, id, exe_key, display_name, executable_path, category, icon_png) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr const char* kInsertApplicationNoIcon =
    "INSERT OR REPLACE INTO devices.computer_applications"
    " (identity, id, exe_key, display_name, executable_path, category, icon_png) VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL)";
constexpr const char* kInsertSession =
    "INSERT INTO devices.computer_sessions (identity, application_id, started_at, ended_at) VALUES (?1, ?2, ?3, ?4)";
constexpr const char* kNoteProblem =
    "INSERT INTO devices.computers (identity, name, platform, write_counter, read_at, problem)"
    " VALUES (?1, '', 'other', 0, 0, ?2) ON CONFLICT (identity) DO UPDATE SET problem = excluded.problem";
constexpr const char* kGetStamp = "SELECT file_stamp FROM devices.computers WHERE identity = ?1";
constexpr const char* kSetStamp = "UPDATE devices.computers SET file_stamp = ?2 WHERE identity = ?1";
constexpr const char* kListComputers =
    "SELECT identity, name, platform, write_counter, read_at, problem, hidden_through >= write_counter"
    " FROM devices.computers ORDER BY name, identity";
constexpr const char* kSetFolderProblem =
    "INSERT INTO devices.folder_state (id, problem) VALUES (1, ?1) ON CONFLICT (id) DO UPDATE SET problem = excluded.problem";
constexpr const char* kFolderProblem = "SELECT problem FROM devices.folder_state WHERE id = 1";
constexpr const char* kHide = "UPDATE devices.computers SET hidden_through = ?2 WHERE identity = ?1";
constexpr const char* kHiddenThroughCounter =
    "UPDATE devices.computers SET hidden_through = write_counter WHERE identity = ?1";

Result<std::int64_t> count(Connection& db, const char* sql) {
  auto statement = db.prepare(sql);
  if (!statement) return pass_on(statement);
  auto row = statement->step();
  if (!row) return pass_on(row);
  return *row ? statement->column_int64(0) : 0;
}

Result<void> run_for(Connection& db, const char* sql, std::string_view identity) {
  auto statement = db.prepare(sql);
  if (!statement) return pass_on(statement);
  statement->bind(1, identity);
  return statement->run();
}

Result<void> insert_rows(Connection& db, const SyncFileContent& content) {
  const std::string_view identity = content.device.identity;
  for (const auto& app : content.applications) {
    auto statement = db.prepare_cached(app.icon_png.empty() ? kInsertApplicationNoIcon : kInsertApplication);
    if (!statement) return pass_on(statement);
    statement->bind(1, identity).bind(2, app.id).bind(3, app.exe_key).bind(4, app.display_name);
    statement->bind(5, app.executable_path).bind(6, app.category);
    if (!app.icon_png.empty()) statement->bind_blob(7, app.icon_png);
    if (auto done = statement->run(); !done) return done;
  }
  for (const auto& session : content.sessions) {
    // Taken from the cache each time: it comes back reset and ready to bind.
    auto statement = db.prepare_cached(kInsertSession);
    if (!statement) return pass_on(statement);
    statement->bind(1, identity).bind(2, session.application_id).bind(3, session.started_at).bind(4, session.ended_at);
    if (auto done = statement->run(); !done) return done;
  }
  return {};
}

std::int64_t longest_session_ms(const SyncFileContent& content) {
  std::int64_t longest = 0;
  for (const auto& session : content.sessions) {
    // Checked on reading: ended_at >= started_at; the difference may still overflow.
    const auto length = static_cast<std::uint64_t>(session.ended_at) - static_cast<std::uint64_t>(session.started_at);
    longest = std::max(longest, length > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(length));
  }
  return longest;
}

}  // namespace

Result<void> attach_computers(Connection& db, const std::filesystem::path& data_dir) {
  auto attached = count(db, kIsAttached);
  if (!attached) return pass_on(attached);
  if (*attached > 0) return {};
  const std::u8string path = (data_dir / kComputersFileName).u8string();
  auto attach = db.prepare(kAttach);
  if (!attach) return pass_on(attach);
  attach->bind(1, std::string_view(reinterpret_cast<const char*>(path.data()), path.size()));
  if (auto done = attach->run(); !done) return done;
  return db.execute_batch(kSchema);
}

Result<bool> computers_attached(Connection& db) {
  auto attached = count(db, kIsAttached);
  if (!attached) return pass_on(attached);
  if (*attached == 0) return false;
  auto any = count(db, kAnyComputer);
  if (!any) return pass_on(any);
  return *any > 0;
}

Result<std::string> import_computer(Connection& db, const SyncFileContent& content, std::int64_t now) {
  const DeviceInfo& device = content.device;
  auto transaction = sqlite::Transaction::begin(db);
  if (!transaction) return pass_on(transaction);
  std::optional<std::int64_t> counter, hidden_through;
  bool read_before = false;
  {
    auto state = db.prepare(kComputerState);
    if (!state) return pass_on(state);
    state->bind(1, device.identity);
    auto known = state->step();
    if (!known) return pass_on(known);
    if (*known) {
      counter = state->column_int64(0);
      hidden_through = state->column_int64(1);
      read_before = state->column_int64(2) > 0;
    }
  }
  if (counter) {
    if (hidden_through && device.write_counter <= *hidden_through) return std::string("forgotten until it writes again");
    if (read_before && device.write_counter < *counter)
      return "an older copy of its file arrived (write " + std::to_string(device.write_counter) + ", already read " +
             std::to_string(*counter) + ")";
  }
  if (auto done = run_for(db, kDeleteApplications, device.identity); !done) return pass_on(done);
  if (auto done = run_for(db, kDeleteSessions, device.identity); !done) return pass_on(done);
  if (auto done = insert_rows(db, content); !done) return pass_on(done);
  auto upsert = db.prepare(kUpsertComputer);
  if (!upsert) return pass_on(upsert);
  upsert->bind(1, device.identity).bind(2, device.name).bind(3, device.platform).bind(4, device.write_counter);
  upsert->bind(5, now).bind(6, longest_session_ms(content));
  if (auto done = upsert->run(); !done) return pass_on(done);
  if (auto done = transaction->commit(); !done) return pass_on(done);
  return std::string();
}

Result<void> note_computer_problem(Connection& db, std::string_view identity, std::string_view problem, std::int64_t) {
  auto statement = db.prepare(kNoteProblem);
  if (!statement) return pass_on(statement);
  statement->bind(1, identity).bind(2, problem);
  return statement->run();
}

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
    rows.push_back({statement->column_text(0), statement->column_text(1), statement->column_text(2),
                    statement->column_int64(3), statement->column_int64(4), statement->column_text(5),
                    statement->column_int64(6) != 0});
  }
}

Result<bool> forget_computer(Connection& db, std::string_view identity, bool for_good) {
  auto transaction = sqlite::Transaction::begin(db);
  if (!transaction) return pass_on(transaction);
  auto hide = db.prepare(for_good ? kHide : kHiddenThroughCounter);
  if (!hide) return pass_on(hide);
  hide->bind(1, identity);
  if (for_good) hide->bind(2, kHiddenForGood);
  if (auto done = hide->run(); !done) return pass_on(done);
  if (sqlite3_changes(db.handle()) == 0) return false;
  if (auto done = run_for(db, kDeleteApplications, identity); !done) return pass_on(done);
  if (auto done = run_for(db, kDeleteSessions, identity); !done) return pass_on(done);
  if (auto done = transaction->commit(); !done) return pass_on(done);
  return true;
}

Result<std::string> computer_file_stamp(Connection& db, std::string_view identity) {
  auto statement = db.prepare(kGetStamp);
  if (!statement) return pass_on(statement);
  statement->bind(1, identity);
  auto row = statement->step();
  if (!row) return pass_on(row);
  return *row ? statement->column_text(0) : std::string();
}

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

void to_json(nlohmann::ordered_json& json, const ComputerRow& row) {
  json = nlohmann::ordered_json{{"identity", row.identity}, {"name", row.name},       {"platform", row.platform},
                                {"readAt", row.read_at},    {"problem", row.problem}, {"hidden", row.hidden}};
}

}  // namespace hourloom
