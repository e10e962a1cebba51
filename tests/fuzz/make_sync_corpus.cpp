// Writes seed inputs for the sync file target into a folder: a whole valid
// file of a computer with a few sessions, a project and time away given to it,
// and that file cut short, with a flipped byte, with a newer format, in the
// previous format (no projects) and with time away longer than any. The replay test runs them every build;
// a libFuzzer run starts from them.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "core/storage/applications.hpp"
#include "core/storage/away.hpp"
#include "core/storage/projects.hpp"
#include "core/storage/database.hpp"
#include "core/storage/sessions.hpp"
#include "core/sync/sync_file.hpp"
#include "headless/temp_dir.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sync_corpus FOLDER\n");
    return 2;
  }
  const fs::path out(argv[1]);
  fs::create_directories(out);
  hourloom::testing::TempDir dir;
  auto db = hourloom::open_database(dir.path());
  if (!db) return 1;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "App " + std::to_string(i);
    auto id = hourloom::insert_application(*db, "c:\\" + name, name, "C:\\" + name, "Other", 1000);
    if (!id) return 1;
    auto session = hourloom::insert_session(*db, *id, 1000 + i * 60000);
    if (!session || !hourloom::set_session_end(*db, *session, 1000 + i * 60000 + 30000)) return 1;
  }
  auto project = hourloom::create_project(*db, "Client", "#aa0000", 1000);
  if (!project || !hourloom::assign_project(*db, 1000, 31000, *project)) return 1;
  if (!hourloom::add_away_entry(*db, 200000, 260000, "Call", *project)) return 1;
  // A head and the one month file it lists (the sessions are in January 1970).
  const fs::path staged = dir.path() / "valid", month = dir.path() / "month";
  const hourloom::DeviceInfo device{"0123456789abcdef0123456789abcdef", "Seed", "linux", 3, 5000};
  if (!hourloom::write_sync_head(*db, device, {{197001, 3}}, staged)) return 1;
  if (!hourloom::write_sync_month(*db, device.identity, {197001, 3}, month, std::nullopt)) return 1;
  const auto bytes_of = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::vector<char> bytes = bytes_of(staged);
  const auto write = [&](const char* name, const std::vector<char>& content) {
    std::ofstream(out / name, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
  };
  // A valid file changed by SQL, as a writer of another version (or a forger) would.
  const auto altered = [&](const char* name, const char* sql, const fs::path& from) -> bool {
    const fs::path copy = dir.path() / name;
    fs::copy_file(from, copy, fs::copy_options::overwrite_existing);
    {
      auto file = hourloom::Connection::open(copy.string(), SQLITE_OPEN_READWRITE);
      if (!file || !file->execute_batch(sql)) return false;
    }
    fs::copy_file(copy, out / name, fs::copy_options::overwrite_existing);
    return true;
  };
  // The one file of format 2 and of format 1 that earlier versions wrote, made from the month file.
  constexpr const char* kWholeFile =
      "CREATE TABLE applications (id INTEGER PRIMARY KEY, exe_key TEXT NOT NULL, display_name TEXT NOT NULL,"
      " executable_path TEXT NOT NULL, category TEXT NOT NULL, icon_png BLOB);"
      "INSERT INTO applications VALUES (1, '', 'App 0', '', 'Other', NULL), (2, '', 'App 1', '', 'Other', NULL);"
      "DELETE FROM device; INSERT INTO device VALUES ('identity', '0123456789abcdef0123456789abcdef'), ('name', 'Seed'),"
      " ('platform', 'linux'), ('write_counter', '3'), ('written_at', '5000');";
  if (!altered("sync-format-2",
               (std::string(kWholeFile) + "CREATE TABLE projects (id INTEGER PRIMARY KEY, name TEXT NOT NULL,"
                                          " color TEXT NOT NULL, archived INTEGER NOT NULL);"
                                          "INSERT INTO projects VALUES (1, 'Client', '#aa0000', 0); PRAGMA user_version = 2;")
                   .c_str(),
               month))
    return 1;
  if (!altered("sync-format-1",
               (std::string(kWholeFile) + "CREATE TEMP TABLE kept AS SELECT application_id, started_at, ended_at FROM sessions;"
                                          "DROP TABLE sessions; DROP TABLE away_entries;"
                                          "CREATE TABLE sessions (application_id INTEGER NOT NULL, started_at INTEGER NOT NULL,"
                                          " ended_at INTEGER NOT NULL); INSERT INTO sessions SELECT * FROM kept;"
                                          "PRAGMA user_version = 1;")
                   .c_str(),
               month))
    return 1;
  if (!altered("sync-away-too-long", "UPDATE away_entries SET ended_at = started_at + 40 * 86400000", month)) return 1;
  if (!altered("sync-outside-its-month", "UPDATE sessions SET started_at = started_at + 40 * 86400000,"
               " ended_at = ended_at + 40 * 86400000", month))
    return 1;
  write("sync-valid", bytes);
  write("sync-month-valid", bytes_of(month));
  write("sync-truncated", std::vector<char>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2)));
  std::vector<char> flipped = bytes;
  flipped[flipped.size() - 100] = static_cast<char>(flipped[flipped.size() - 100] ^ 0x5a);
  write("sync-flipped", flipped);
  std::vector<char> newer = bytes;
  newer[63] = 9;  // the header's user_version, big-endian at offset 60
  write("sync-newer", newer);
  // The seeds are what they claim to be: the valid ones read, the forged month is refused for its month.
  const auto scratch = dir.path() / "scratch";
  for (const char* valid : {"sync-valid", "sync-format-1", "sync-format-2"}) {
    if (!hourloom::read_sync_file(out / valid, device.identity, scratch)) return 1;
  }
  if (!hourloom::read_sync_month_file(out / "sync-month-valid", device.identity, 197001, scratch)) return 1;
  const auto forged = hourloom::read_sync_month_file(out / "sync-outside-its-month", device.identity, 197001, scratch);
  if (forged || forged.error().message != hourloom::kOutsideItsMonth) return 1;
  return 0;
}
