// Another computer's sync file as the fuzzer shapes it: the bytes are written
// as that computer's file, read with every check, and imported into a real
// database; then the database must still pass SQLite's integrity check.
// Whatever the bytes, reading must fail cleanly or import rows, never crash.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/stats/project_totals.hpp"
#include "core/storage/database.hpp"
#include "core/sync/computers.hpp"
#include "core/sync/imported.hpp"
#include "core/sync/sync_file.hpp"
#include "headless/temp_dir.hpp"

namespace {

constexpr const char* kIdentity = "0123456789abcdef0123456789abcdef";

struct Reader {
  hourloom::testing::TempDir dir;
  hourloom::Connection db = [this] {
    auto opened = hourloom::open_database(dir.path());
    if (!opened || !hourloom::attach_computers(*opened, dir.path())) std::abort();
    return std::move(*opened);
  }();
};

void require_intact(hourloom::Connection& db) {
  auto check = db.prepare("PRAGMA integrity_check(1)");
  if (!check || !check->step().value_or(false) || check->column_text(0) != "ok") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto reader = std::make_unique<Reader>();
  const auto file = reader->dir.path() / (std::string(kIdentity) + hourloom::kSyncFileExtension);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto content = hourloom::read_sync_file(file, kIdentity, reader->dir.path() / "scratch");
  if (content) {
    auto imported = hourloom::import_computer(reader->db, *content, 1);
    (void)imported;
    auto computers = hourloom::list_computers(reader->db);
    (void)computers;
    // The imported time as the reports read it, projects included.
    if (auto all = hourloom::load_all_computers(reader->db, "here"))
      (void)hourloom::project_totals_all(reader->db, *all, 0, 86'400'000);
  }
  require_intact(reader->db);
  return 0;
}
