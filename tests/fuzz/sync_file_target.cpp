// Another computer's sync file as the fuzzer shapes it: the bytes are written
// as that computer's head (or whole file of an earlier version) and as one of
// its month files, each read with every check and imported into a real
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

// The imported time as the reports read it, projects included.
void read_reports(hourloom::Connection& db) {
  auto computers = hourloom::list_computers(db);
  (void)computers;
  if (auto all = hourloom::load_all_computers(db, "here")) (void)hourloom::project_totals_all(db, *all, 0, 86'400'000);
}

std::filesystem::path written(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto reader = std::make_unique<Reader>();
  static std::int64_t write = 0;
  const auto scratch = reader->dir.path() / "scratch";
  const auto head = written(reader->dir.path() / (std::string(kIdentity) + hourloom::kSyncFileExtension), data, size);
  if (auto content = hourloom::read_sync_file(head, kIdentity, scratch)) {
    auto imported = content->head ? hourloom::import_computer_head(reader->db, *content, {}, 1)
                                  : hourloom::import_computer(reader->db, *content, 1);
    (void)imported;
    read_reports(reader->db);
  }
  const auto month = written(reader->dir.path() / hourloom::sync_month_file_name(kIdentity, 197001), data, size);
  if (auto content = hourloom::read_sync_month_file(month, kIdentity, 197001, scratch)) {
    // Listed by a head of a later write each time, so it is imported whatever came before.
    hourloom::SyncFileContent listing;
    listing.device = {kIdentity, "Fuzz", "linux", ++write + 1'000'000, 1};
    listing.head = true;
    listing.months = {content->month};
    auto imported = hourloom::import_computer_head(reader->db, listing, {{std::move(*content), "stamp"}}, 1);
    (void)imported;
    read_reports(reader->db);
  }
  require_intact(reader->db);
  return 0;
}
