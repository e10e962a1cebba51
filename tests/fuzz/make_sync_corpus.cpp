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
  const fs::path staged = dir.path() / "valid";
  const hourloom::DeviceInfo device{"0123456789abcdef0123456789abcdef", "Seed", "linux", 3, 5000};
  if (!hourloom::write_sync_snapshot(*db, device, staged)) return 1;
  std::ifstream in(staged, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto write = [&](const char* name, const std::vector<char>& content) {
    std::ofstream(out / name, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
  };
  // The valid file changed by SQL, as a writer of another version (or a forger) would.
  const auto altered = [&](const char* name, const char* sql) -> bool {
    const fs::path copy = dir.path() / name;
    fs::copy_file(staged, copy, fs::copy_options::overwrite_existing);
    {
      auto file = hourloom::Connection::open(copy.string(), SQLITE_OPEN_READWRITE);
      if (!file || !file->execute_batch(sql)) return false;
    }
    fs::copy_file(copy, out / name, fs::copy_options::overwrite_existing);
    return true;
  };
  if (!altered("sync-previous-format",
               "CREATE TEMP TABLE kept AS SELECT application_id, started_at, ended_at FROM sessions;"
               "DROP TABLE sessions; DROP TABLE projects; DROP TABLE away_entries;"
               "CREATE TABLE sessions (application_id INTEGER NOT NULL, started_at INTEGER NOT NULL,"
               " ended_at INTEGER NOT NULL); INSERT INTO sessions SELECT * FROM kept; PRAGMA user_version = 1;"))
    return 1;
  if (!altered("sync-away-too-long", "UPDATE away_entries SET ended_at = started_at + 40 * 86400000")) return 1;
  write("sync-valid", bytes);
  write("sync-truncated", std::vector<char>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2)));
  std::vector<char> flipped = bytes;
  flipped[flipped.size() - 100] = static_cast<char>(flipped[flipped.size() - 100] ^ 0x5a);
  write("sync-flipped", flipped);
  std::vector<char> newer = bytes;
  newer[63] = 9;  // the header's user_version, big-endian at offset 60
  write("sync-newer", newer);
  return 0;
}
