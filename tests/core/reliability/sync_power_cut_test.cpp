// A power cut right after this computer published its file in the sync
// folder (which is on another disk, or synced before it took its name): the
// database comes back as the last sync left it, and must still know that the
// file in the folder is its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/guarded.hpp"
#include "core/storage/applications.hpp"
#include "core/storage/database.hpp"
#include "core/storage/sessions.hpp"
#include "core/storage/settings.hpp"
#include "core/sync/sync_file.hpp"
#include "core/sync/sync_run.hpp"
#include "headless/temp_dir.hpp"
#include "program.hpp"
#include "simulated_disk.hpp"

namespace hourloom::reliability {
namespace {

constexpr std::int64_t kMidnight = 1'700'006'400'000;

std::string utf8(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

void use(Guarded<Connection>& guarded, std::int64_t start) {
  auto db = guarded.lock();
  ASSERT_TRUE(db.has_value());
  auto id = find_application_id(**db, "c:\\code.exe").value();
  if (!id) id = insert_application(**db, "c:\\code.exe", "Code", "C:\\Code.exe", "Development", start).value();
  const auto session = insert_session(**db, *id, start).value();
  ASSERT_TRUE(set_session_end(**db, session, start + kHour).has_value());
}

TEST(SyncPowerCut, APowerCutJustAfterPublishingKeepsTheComputersIdentity) {
  SimulatedDisk disk;
  testing::TempDir dir;
  const auto data = dir.path() / "data";
  const auto folder = dir.path() / "folder";
  std::filesystem::create_directories(folder);
  disk.watch(data.string());
  Guarded<Connection> db(open_or_throw(data, kSimulatedDiskVfs));
  {
    auto c = db.lock();
    ASSERT_TRUE(set_setting(**c, setting_keys::kSyncFolder, utf8(folder)).has_value());
  }
  use(db, kMidnight + 9 * kHour);
  const auto first = sync_once(db, data, kMidnight + 10 * kHour);
  ASSERT_TRUE(first.has_value() && first->published);
  {
    // Everything so far reaches the disk; only what follows is at stake.
    auto c = db.lock();
    ASSERT_TRUE(make_durable(**c, DurabilityStep::passive_checkpoint).has_value());
  }
  use(db, kMidnight + 11 * kHour);
  const auto second = sync_once(db, data, kMidnight + 12 * kHour);
  ASSERT_TRUE(second.has_value() && second->published);

  // The cut: what was not synced is lost.
  std::mt19937_64 rng(1);
  const auto image = disk.cut_image({SimulatedDisk::OpKind::sync, kDatabaseFileName}, SimulatedDisk::CutModel::drop_unsynced, rng);
  const auto after = dir.path() / "after";
  std::filesystem::create_directories(after);
  for (const auto& [name, bytes] : image) {
    std::ofstream out(after / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  Guarded<Connection> rebooted(open_or_throw(after));
  const auto next = sync_once(rebooted, after, kMidnight + 13 * kHour);
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->new_identity, "") << "its own file looked written by another computer";
  EXPECT_EQ(next->computer.identity, first->computer.identity);
  // One computer's head (beside its month file): a second would carry the same history again.
  int heads = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder / kSyncSubfolder))
    heads += is_device_identity(utf8(entry.path().stem())) ? 1 : 0;
  EXPECT_EQ(heads, 1) << "the history is in the folder twice";
}

}  // namespace
}  // namespace hourloom::reliability
