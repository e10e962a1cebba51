// What years of history cost a sync folder: the bytes one computer writes into
// it and the bytes the computers read out of it per hour of tracked use, with
// one and with five years behind it, at the start of a month and near its
// end (when the month's file is at its largest); and the import of one changed file with
// ten computers of five years each present. Bytes are counted, not timed. See
// bench/README.md.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "checked.hpp"
#include "core/utf8_path.hpp"
#include "core/guarded.hpp"
#include "core/storage/applications.hpp"
#include "core/storage/sessions.hpp"
#include "core/storage/settings.hpp"
#include "core/sync/sync_file.hpp"
#include "core/sync/sync_run.hpp"
#include "core/sync/sync_worker.hpp"
#include "headless/demo_data.hpp"
#include "headless/temp_dir.hpp"

namespace {

using hourloom::Connection;
using hourloom::Guarded;
using hourloom::testing::TempDir;
namespace fs = std::filesystem;

constexpr auto kLastDay = std::chrono::year{2025} / 6 / 30;
constexpr std::int64_t kMinute = 60'000;
constexpr int kComputers = 10;

double megabytes(std::uintmax_t bytes) { return static_cast<double>(bytes) / 1e6; }

// `years` of heavy use ending on `last_day`, made once and copied for each computer that needs them.
fs::path history(const fs::path& root, int years, std::chrono::year_month_day last_day = kLastDay) {
  const fs::path dir = root / ("history-" + std::to_string(years) + "-" +
                               std::to_string(static_cast<unsigned>(last_day.month())));
  if (fs::exists(dir / hourloom::kDatabaseFileName)) return dir;
  fs::create_directories(dir);
  auto db = checked(hourloom::open_database(dir));
  checked(hourloom::testing::generate_demo_data(
      db, {.last_day = last_day, .days = 365 * years, .sessions_per_day = hourloom::testing::kHeavySessionsPerDay,
           .applications = 150, .seed = static_cast<std::uint64_t>(years)}));
  checked(db.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"));
  return dir;
}

struct Computer {
  TempDir dir;
  std::unique_ptr<Guarded<Connection>> db;

  Computer(const fs::path& folder, const std::string& name, const fs::path* copy_of = nullptr) {
    if (copy_of) fs::copy_file(*copy_of / hourloom::kDatabaseFileName, dir.path() / hourloom::kDatabaseFileName);
    auto opened = checked(hourloom::open_database(dir.path()));
    checked(hourloom::set_setting(opened, hourloom::setting_keys::kSyncFolder, hourloom::utf8_from_path(folder)));
    checked(hourloom::set_setting(opened, hourloom::setting_keys::kDeviceName, name));
    // A copied history is another computer's: it must not share the identity of the one it came from.
    checked(hourloom::set_setting(opened, hourloom::setting_keys::kDeviceIdentity, hourloom::new_device_identity()));
    db = std::make_unique<Guarded<Connection>>(std::move(opened));
  }

  hourloom::SyncReport round(std::int64_t now, bool publish) {
    return checked(hourloom::sync_once(*db, dir.path(), now, publish));
  }

  // A minute in front of the computer: three applications, twenty seconds each.
  void use_minute(std::int64_t start) {
    auto c = db->lock();
    Connection& conn = **c;
    for (int i = 0; i < 3; ++i) {
      const std::string key = "/usr/bin/app" + std::to_string(i);
      auto id = checked(hourloom::find_application_id(conn, key));
      if (!id) id = checked(hourloom::insert_application(conn, key, "App " + std::to_string(i), key, "Development", start));
      const std::int64_t from = start + i * 20'000;
      const auto session = checked(hourloom::insert_session(conn, *id, from));
      checked(hourloom::set_session_end(conn, session, from + 20'000));
    }
  }
};

// The first moment after the history, in the same year as its last half and
// the first day of a month.
constexpr std::int64_t kHourStart = 1'751'364'000'000;  // 2025-07-01 10:00 UTC
// The last day of a month, after thirty days of it.
constexpr auto kLateLastDay = std::chrono::year{2025} / 7 / 30;
constexpr std::int64_t kLateHourStart = kHourStart + 30 * 24 * 3'600'000ll;  // 2025-07-31 10:00 UTC

// An hour of use as the program's sync thread meets it: it looks at the folder
// every minute (kSyncLookEveryMs); the round that first sees a change starts the
// wait, and the round kSyncPublishAfterMs later publishes. With use every
// minute that is every sixth round: ten publishes an hour. A receiver reads at
// each of its rounds what changed (the folder's notice wakes it).
void hour_of_use(const fs::path& root, int years, bool late_in_month = false) {
  TempDir folder;
  const fs::path source = late_in_month ? history(root, years, kLateLastDay) : history(root, years);
  const std::int64_t hour_start = late_in_month ? kLateHourStart : kHourStart;
  Computer writer(folder.path(), "Writer", &source);
  Computer receiver(folder.path(), "Receiver");
  writer.round(hour_start - kMinute, true);
  receiver.round(hour_start - kMinute, false);

  constexpr int kRoundsPerPublish = static_cast<int>(hourloom::kSyncPublishAfterMs / hourloom::kSyncLookEveryMs) + 1;
  std::uintmax_t written = 0, writer_read = 0, receiver_read = 0;
  int publishes = 0;
  double publishing_cpu = 0;
  for (int minute = 0; minute < 60; ++minute) {
    const std::int64_t now = hour_start + minute * kMinute;
    writer.use_minute(now);
    const bool publish = (minute + 1) % kRoundsPerPublish == 0;
    const std::clock_t cpu_started = std::clock();
    const auto wrote = writer.round(now + kMinute, publish);
    if (publish) publishing_cpu += static_cast<double>(std::clock() - cpu_started) / CLOCKS_PER_SEC;
    publishes += wrote.published ? 1 : 0;
    written += wrote.bytes_written;
    writer_read += wrote.bytes_read;
    receiver_read += receiver.round(now + kMinute, false).bytes_read;
  }
  std::printf("%d year(s) of history, an hour of use %s (%d publishes): written %.1f MB, read by the writer %.1f MB,"
              " read by a receiver %.1f MB; a publishing round %.0f ms of processor time\n",
              years, late_in_month ? "on a month's last day" : "on a month's first day", publishes, megabytes(written), megabytes(writer_read), megabytes(receiver_read),
              publishes > 0 ? publishing_cpu * 1000 / publishes : 0.0);
}

struct Timed {
  double wall = 0, cpu = 0;
  hourloom::SyncReport report;
};

template <class Work>
Timed timed(Work&& work) {
  const auto started = std::chrono::steady_clock::now();
  const std::clock_t cpu_started = std::clock();
  Timed result{0, 0, work()};
  result.cpu = static_cast<double>(std::clock() - cpu_started) / CLOCKS_PER_SEC;
  result.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return result;
}

// Ten computers with five years each in the folder, all imported; then one of
// them uses its computer a minute and publishes, and the receiver's round is timed.
void one_changed_file(const fs::path& root) {
  TempDir folder;
  const fs::path source = history(root, 5);
  std::vector<std::unique_ptr<Computer>> computers;
  for (int i = 0; i < kComputers; ++i) {
    computers.push_back(std::make_unique<Computer>(folder.path(), "Computer " + std::to_string(i), &source));
    computers.back()->round(kHourStart, true);
  }
  Computer receiver(folder.path(), "Receiver");
  const Timed first = timed([&] { return receiver.round(kHourStart, false); });
  std::printf("first import of %zu computers with five years each: %.2f s (processor time %.2f s), read %.1f MB\n",
              first.report.computers.size(), first.wall, first.cpu, megabytes(first.report.bytes_read));
  computers[3]->use_minute(kHourStart + kMinute);
  computers[3]->round(kHourStart + 2 * kMinute, true);
  const Timed again = timed([&] { return receiver.round(kHourStart + 2 * kMinute, false); });
  std::printf("importing one changed file with %d computers x five years present: %.3f s (processor time %.3f s),"
              " read %.2f MB\n",
              kComputers, again.wall, again.cpu, megabytes(again.report.bytes_read));
}

}  // namespace

int main() {
  const TempDir root;
  hour_of_use(root.path(), 1);
  hour_of_use(root.path(), 5);
  hour_of_use(root.path(), 1, true);
  one_changed_file(root.path());
  return 0;
}
