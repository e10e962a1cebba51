// Two or three computers, each with its own hourloom.db, sharing one folder as
// a sync engine would keep it; the engine's behaviour is played by file
// operations on the folder.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <functional>
#include <limits>
#include <thread>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/guarded.hpp"
#include "core/stats/all_computers.hpp"
#include "core/sync/imported.hpp"
#include "core/stats/local_time.hpp"
#include "core/storage/applications.hpp"
#include "core/storage/away.hpp"
#include "core/storage/projects.hpp"
#include "core/stats/project_totals.hpp"
#include "core/storage/deletion.hpp"
#include "core/storage/database.hpp"
#include "core/storage/sessions.hpp"
#include "core/storage/settings.hpp"
#include "core/sync/computers.hpp"
#include "core/sync/folder_watch.hpp"
#include "core/sync/round_lock.hpp"
#include "core/sync/sync_run.hpp"
#include "core/sync/sync_worker.hpp"
#include "core/sync/this_computer.hpp"
#include "core/tracker/clock.hpp"
#include "headless/manual_clock.hpp"
#include "headless/temp_dir.hpp"
#include "../berlin_time_zone.hpp"

#ifdef __linux__
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace hourloom {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kDay = 1'700'006'400'000;  // a UTC midnight

std::string utf8(const fs::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

struct Computer {
  explicit Computer(const fs::path& folder, std::string name) {
    auto opened = open_database(dir.path());
    if (!opened) throw std::runtime_error(opened.error().message);
    db = std::make_unique<Guarded<Connection>>(std::move(*opened));
    with_db([&](Connection& c) {
      (void)set_setting(c, setting_keys::kSyncFolder, utf8(folder));
      (void)set_setting(c, setting_keys::kDeviceName, name);
    });
  }

  void with_db(const std::function<void(Connection&)>& work) {
    auto c = db->lock();
    ASSERT_TRUE(c.has_value());
    work(**c);
  }

  // One session of `app` from `start` lasting `ms`.
  void use(const std::string& app, std::int64_t start, std::int64_t ms) {
    with_db([&](Connection& c) {
      auto id = find_application_id(c, "c:\\" + app + ".exe").value();
      if (!id) id = insert_application(c, "c:\\" + app + ".exe", app, "C:\\" + app + ".exe", "Development", start).value();
      const auto session = insert_session(c, *id, start).value();
      ASSERT_TRUE(set_session_end(c, session, start + ms).has_value());
    });
  }

  SyncReport sync(std::int64_t now = kDay + 20 * kHour) {
    auto report = sync_once(*db, dir.path(), now);
    if (!report) throw std::runtime_error(report.error().message);
    return *report;
  }

  std::int64_t all_seconds(std::int64_t from = kDay, std::int64_t to = kDay + 24 * kHour) {
    auto c = db->lock();
    auto all = load_all_computers(**c, "here").value();
    return day_summary_all(**c, all, from, to).value().summary.total_seconds;
  }

  std::string identity() { return sync().computer.identity; }

  // A cloned disk or a restored backup: this computer's data folder becomes a
  // copy of `other`'s as it is now, database, cache and all.
  void become_copy_of(Computer& other) {
    db.reset();
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
    other.with_db([&](Connection&) {
      // Copied while the other holds its lock, as a disk is imaged under a running program.
      for (const auto& entry : fs::directory_iterator(other.dir.path()))
        fs::copy(entry.path(), dir.path() / entry.path().filename(), fs::copy_options::recursive);
    });
    auto opened = open_database(dir.path());
    if (!opened) throw std::runtime_error(opened.error().message);
    db = std::make_unique<Guarded<Connection>>(std::move(*opened));
  }

  TempDir dir;
  std::unique_ptr<Guarded<Connection>> db;
};

std::int64_t schema_version_of_cache(Connection& db) {
  auto statement = db.prepare("PRAGMA devices.user_version").value();
  return statement.step().value() ? statement.column_int64(0) : -1;
}

const ComputerRow* find(const SyncReport& report, const std::string& identity) {
  for (const auto& row : report.computers)
    if (row.identity == identity) return &row;
  return nullptr;
}

class SyncFolder : public ::testing::Test {
 protected:
  fs::path hourloom_dir() const { return folder.path() / kSyncSubfolder; }
  fs::path file_of(const std::string& identity) const { return sync_file_path(folder.path(), identity); }

  TempDir folder;
  Computer laptop{folder.path(), "Laptop"};
  Computer desktop{folder.path(), "Desktop"};
};

// A file holds a calendar month (UTC) of starts, named so that names sort by
// time; the first and last months take every instant beyond them.
TEST(SyncMonths, AreUtcCalendarMonthsNamedInOrder) {
  constexpr std::int64_t kJan2024 = 1'704'067'200'000;  // 2024-01-01 00:00 UTC
  constexpr std::int64_t kMar2024 = 1'709'251'200'000;  // 2024-03-01, after a leap day
  const struct {
    std::int64_t ms;
    int month;
  } cases[] = {
      {kJan2024 - 1, 202312},
      {kJan2024, 202401},
      {kMar2024 - 1, 202402},
      {kMar2024, 202403},
      {0, 197001},
      {-1, kFirstSyncMonth},
      {std::numeric_limits<std::int64_t>::min(), kFirstSyncMonth},
      {std::numeric_limits<std::int64_t>::max() - 1, kLastSyncMonth},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(sync_month_of(c.ms), c.month);
    const auto [from, to] = sync_month_span(c.month);
    EXPECT_TRUE(c.ms >= from && c.ms < to);
  }
  EXPECT_EQ(sync_month_span(202402), std::make_pair(kMar2024 - 29 * 24 * kHour, kMar2024));
  EXPECT_EQ(next_sync_month(202312), 202401);
  EXPECT_EQ(sync_month_file_name("id", 202403), "id.2024-03.hourloom");
  EXPECT_EQ(sync_month_file_name("id", kFirstSyncMonth), "id.1969-12.hourloom");
  for (const std::int64_t month : {202400, 202413, 196911, 1000001, -202401}) EXPECT_FALSE(is_sync_month(month)) << month;
}

TEST_F(SyncFolder, EachComputerSeesTheOthersDayAddedToItsOwn) {
  laptop.use("Code", kDay + 9 * kHour, 2 * kHour);
  desktop.use("code", kDay + 9 * kHour, kHour);  // the same application by name, another case
  desktop.use("Figma", kDay + 11 * kHour, kHour);
  laptop.sync();
  const auto report = desktop.sync();
  ASSERT_EQ(report.computers.size(), 1u);
  EXPECT_EQ(report.computers[0].name, "Laptop");
  EXPECT_EQ(report.computers[0].problem, "");
  laptop.sync();

  EXPECT_EQ(laptop.all_seconds(), 4 * 3600);
  EXPECT_EQ(desktop.all_seconds(), 4 * 3600);
  auto c = laptop.db->lock();
  const auto all = load_all_computers(**c, "Laptop").value();
  const auto day = day_summary_all(**c, all, kDay, kDay + 24 * kHour).value();
  ASSERT_EQ(day.summary.apps.size(), 2u);
  EXPECT_EQ(day.summary.apps[0].name, "Code");  // this computer's spelling, one row
  EXPECT_EQ(day.summary.apps[0].seconds, 3 * 3600);
  EXPECT_EQ(day.timeline_computers, (std::vector<std::string>{"Laptop", "Desktop", "Desktop"}));
}

TEST_F(SyncFolder, ThisComputersAnswersStayAloneWithoutOtherComputers) {
  laptop.use("Code", kDay + 9 * kHour, kHour);
  laptop.sync();
  auto c = laptop.db->lock();
  const auto all = load_all_computers(**c, "Laptop").value();
  EXPECT_TRUE(all.others.empty());
  EXPECT_EQ(day_summary_all(**c, all, kDay, kDay + 24 * kHour).value().summary,
            day_summary(**c, kDay, kDay + 24 * kHour).value());
}

// What sync engines and users do to the folder, and what the reader keeps.
TEST_F(SyncFolder, DamagedStrangeOrStaleFilesKeepTheLastGoodImport) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& file, const std::string& identity)> mangle;
    const char* problem;  // the start of the problem the list shows
    bool in_month = false;  // done to the month file of the write, not to the head
  };
  // A change made with SQL inside the file, as a forger would.
  const auto altered = [](const char* sql) {
    return [sql](const fs::path& file, const std::string&) {
      auto db = Connection::open(utf8(file), SQLITE_OPEN_READWRITE).value();
      ASSERT_TRUE(db.execute_batch(sql).has_value()) << sql;
    };
  };
  const std::vector<Case> cases = {
      {"truncated in the middle",
       [](const fs::path& file, const std::string&) { fs::resize_file(file, fs::file_size(file) / 2); },
       "the file is damaged"},
      {"overwritten with garbage",
       [](const fs::path& file, const std::string&) { std::ofstream(file, std::ios::binary) << std::string(8192, 'x'); },
       "not an Hourloom sync file"},
      {"emptied", [](const fs::path& file, const std::string&) { std::ofstream(file, std::ios::trunc).flush(); },
       "not an Hourloom sync file"},
      {"a newer format",
       altered("PRAGMA user_version = 7"),
       "written by a newer Hourloom: needs sync file version 7"},
      {"another computer's content under this name",
       altered("UPDATE device SET value = '0123456789abcdef0123456789abcdef' WHERE key = 'identity'"),
       "the file's computer differs from its name"},
      {"a view in place of a table",
       altered("DROP TABLE sessions; CREATE VIEW sessions AS SELECT 1, 2, 3"),
       "not an Hourloom sync file", true},
      {"past the size limit",
       [](const fs::path& file, const std::string&) { fs::resize_file(file, kMaxSyncFileBytes + 1); },
       "the file is larger than any Hourloom sync file"},
      // Small files that would make reading them do unbounded work, or read something else.
      {"a generated column hundreds of megabytes long",
       altered("ALTER TABLE sessions ADD COLUMN pad TEXT GENERATED ALWAYS AS"
               " (printf('%.*c', 400000000, 'x')) VIRTUAL"),
       "not an Hourloom sync file", true},
// The Windows build's SQLite carries no FTS5 and Wine makes no symbolic links;
// the Linux run covers these two.
#ifndef _WIN32
      {"a virtual table named like ours",
       altered("DROP TABLE sessions; CREATE VIRTUAL TABLE sessions USING"
               " fts5(application_id, started_at, ended_at)"),
       "not an Hourloom sync file", true},
#endif
      {"an object we never write",
       altered("CREATE INDEX extra ON sessions (started_at + ended_at)"),
       "not an Hourloom sync file", true},
      {"a session of two hundred years",
       altered("INSERT INTO sessions SELECT application_id, started_at,"
               " started_at + 200 * 365 * 86400000, NULL FROM sessions LIMIT 1"),
       kSessionTooLong, true},
      {"time away of two months",
       altered("INSERT INTO away_entries SELECT started_at, started_at + 61 * 86400000, 1"
               " FROM sessions LIMIT 1"),
       kAwayTooLong, true},
      // A month file that would put its time into another month's.
      {"a session outside the month its file is named for",
       altered("INSERT INTO sessions SELECT application_id, started_at - 31 * 86400000,"
               " ended_at - 31 * 86400000, NULL FROM sessions LIMIT 1"),
       kOutsideItsMonth, true},
      {"another month's file under this month's name",
       altered("UPDATE device SET value = '202301' WHERE key = 'month'"),
       kOutsideItsMonth, true},
      {"another computer's month file under this name",
       altered(
             "UPDATE device SET value = '0123456789abcdef0123456789abcdef' WHERE key = 'identity'"),
       "the file's computer differs from its name", true},
      {"a month file cut short",
       [](const fs::path& file, const std::string&) { fs::resize_file(file, fs::file_size(file) / 2); },
       "the file is damaged", true},
      {"a head listing a month no calendar has",
       altered("INSERT INTO months VALUES (202313, 1)"),
       "not an Hourloom sync file"},
      {"a head listing a month before any file's",
       altered("INSERT INTO months VALUES (196911, 1)"),
       "not an Hourloom sync file"},
      {"a head in place of a month file",
       [](const fs::path& file, const std::string& identity) {
         fs::remove(file);
         fs::copy_file(file.parent_path() / (identity + kSyncFileExtension), file);
       },
       "not an Hourloom sync file", true},
#ifndef _WIN32
      {"a link to a file elsewhere",
       [](const fs::path& file, const std::string&) {
         const fs::path elsewhere = fs::path(file) += ".elsewhere";
         fs::copy_file(file, elsewhere);
         fs::remove(file);
         fs::create_symlink(elsewhere, file);
       },
       "not an Hourloom sync file: it is a link"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir shared;
    Computer a{shared.path(), "A"}, b{shared.path(), "B"};
    a.use("Code", kDay + 9 * kHour, kHour);
    const std::string a_id = a.sync().computer.identity;
    b.sync();
    ASSERT_EQ(b.all_seconds(), 3600);
    // A later write, its head or its month file spoiled on the way.
    a.use("Code", kDay + 11 * kHour, kHour);
    a.sync(kDay + 21 * kHour);
    c.mangle(c.in_month ? sync_month_file_path(shared.path(), a_id, sync_month_of(kDay)) : sync_file_path(shared.path(), a_id),
             a_id);
    const auto report = b.sync();
    const auto* row = find(report, a_id);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->problem.starts_with(c.problem)) << row->problem;
    EXPECT_EQ(b.all_seconds(), 3600);
  }
}

// What other computers show of this one is bounded, however long its names.
TEST_F(SyncFolder, LongNamesAreCutAtACharacter) {
  std::string name = "Ed";
  for (int i = 0; i < 300; ++i) name += "\xC3\xA9";  // é, two bytes each
  laptop.use(name, kDay + 9 * kHour, kHour);
  laptop.with_db([&](Connection& c) { (void)set_setting(c, setting_keys::kDeviceName, name); });
  laptop.sync();
  const auto report = desktop.sync();
  ASSERT_EQ(report.computers.size(), 1u);
  EXPECT_EQ(report.computers[0].name, name.substr(0, 200));
  auto c = desktop.db->lock();
  const auto all = load_all_computers(**c, "Desktop").value();
  ASSERT_EQ(all.apps.size(), 1u);
  EXPECT_EQ(all.apps.rows()[0].display_name, name.substr(0, 200));
}

TEST_F(SyncFolder, AnOlderCopyArrivingAfterANewerOneIsSkipped) {
  laptop.use("Code", kDay + 9 * kHour, kHour);
  const std::string id = laptop.identity();
  const fs::path old_copy = folder.path() / "old";
  fs::copy_file(file_of(id), old_copy);
  laptop.use("Code", kDay + 12 * kHour, kHour);
  laptop.sync();
  desktop.sync();
  EXPECT_EQ(desktop.all_seconds(), 2 * 3600);
  fs::remove(file_of(id));
  fs::copy_file(old_copy, file_of(id));
  const auto report = desktop.sync();
  EXPECT_TRUE(find(report, id)->problem.starts_with("an older copy of its file arrived")) << find(report, id)->problem;
  EXPECT_EQ(desktop.all_seconds(), 2 * 3600);
}

TEST_F(SyncFolder, TwoComputersWithOneIdentityPartWays) {
  laptop.use("Code", kDay + 9 * kHour, kHour);
  const std::string id = laptop.identity();
  // A cloned disk: the desktop's settings now carry the laptop's identity and count.
  std::string counter, written;
  laptop.with_db([&](Connection& c) {
    counter = get_setting(c, setting_keys::kSyncWriteCounter).value().value();
    written = get_setting(c, setting_keys::kSyncWrittenAt).value().value();
  });
  desktop.with_db([&](Connection& c) {
    (void)set_setting(c, setting_keys::kDeviceIdentity, id);
    (void)set_setting(c, setting_keys::kSyncWriteCounter, counter);
    (void)set_setting(c, setting_keys::kSyncWrittenAt, written);
  });
  laptop.sync(kDay + 21 * kHour);  // the laptop writes on; the clone has not seen it
  const auto report = desktop.sync(kDay + 22 * kHour);
  EXPECT_FALSE(report.new_identity.empty());
  EXPECT_NE(report.computer.identity, id);
  ASSERT_NE(find(report, id), nullptr);
  // The laptop keeps its identity: its own file moved only by its own writes.
  EXPECT_EQ(laptop.sync(kDay + 23 * kHour).new_identity, "");
}

// The copy that finds its file written on by the other takes a new identity
// and publishes only what it recorded after they parted; every computer,
// both copies included, counts each hour once.
TEST_F(SyncFolder, ACopiedDataFolderPublishesOnlyWhatItRecordedAfterTheCopy) {
  laptop.use("Code", kDay + 8 * kHour, 2 * kHour);
  desktop.use("Figma", kDay + 8 * kHour, kHour);
  const std::string id = laptop.sync(kDay + 10 * kHour).computer.identity;
  laptop.use("Code", kDay + 10 * kHour, kHour);  // recorded, not yet published, when the copy is made
  Computer clone{folder.path(), "Clone"};
  clone.become_copy_of(laptop);
  desktop.sync(kDay + 11 * kHour);
  const std::int64_t before = desktop.all_seconds();
  EXPECT_EQ(before, 3 * 3600);

  laptop.use("Code", kDay + 12 * kHour, kHour);
  laptop.sync(kDay + 13 * kHour);
  clone.use("Word", kDay + 14 * kHour, kHour);
  const auto parted = clone.sync(kDay + 15 * kHour);
  EXPECT_NE(parted.computer.identity, id);
  EXPECT_EQ(parted.new_identity, parted.computer.identity);
  EXPECT_TRUE(parted.notice.starts_with("This computer's data are a copy")) << parted.notice;
  EXPECT_EQ(laptop.sync(kDay + 16 * kHour).new_identity, "");  // the original keeps its identity
  clone.sync(kDay + 16 * kHour);

  // Added: the laptop's 10-11 and 12-13, the clone's 14-15; 8-11 once.
  EXPECT_EQ(desktop.sync(kDay + 17 * kHour).computers.size(), 2u);
  for (Computer* computer : {&desktop, &laptop, &clone}) EXPECT_EQ(computer->all_seconds(), before + 3 * 3600);

  // The moment is kept: a later round (or a restart) still publishes from it.
  clone.use("Word", kDay + 18 * kHour, kHour);
  EXPECT_EQ(clone.sync(kDay + 19 * kHour).new_identity, "");
  desktop.sync(kDay + 20 * kHour);
  EXPECT_EQ(desktop.all_seconds(), before + 4 * 3600);
}

TEST_F(SyncFolder, TheNoticeOfACopyIsShownUntilDismissed) {
  laptop.use("Code", kDay + 8 * kHour, kHour);
  laptop.sync(kDay + 9 * kHour);
  EXPECT_EQ(laptop.sync(kDay + 9 * kHour).notice, "");
  desktop.become_copy_of(laptop);
  laptop.sync(kDay + 10 * kHour);
  EXPECT_NE(desktop.sync(kDay + 11 * kHour).notice, "");
  EXPECT_NE(desktop.sync(kDay + 12 * kHour).notice, "");
  desktop.with_db([](Connection& c) { ASSERT_TRUE(dismiss_sync_notice(c).has_value()); });
  EXPECT_EQ(desktop.sync(kDay + 13 * kHour).notice, "");
}

TEST_F(SyncFolder, AFolderThatIsGoneIsReportedAndNotCreated) {
  laptop.with_db([&](Connection& c) { (void)set_setting(c, setting_keys::kSyncFolder, utf8(folder.path() / "unplugged")); });
  const auto report = laptop.sync();
  EXPECT_EQ(report.problem, "the sync folder is not there");
  EXPECT_FALSE(report.published);
  EXPECT_FALSE(fs::exists(folder.path() / "unplugged"));
}

// A folder this computer may read but not write, undone when it goes out of
// scope. Permission bits do not hold back root, so on Linux the folder is also
// made immutable, which root obeys too.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(fs::path folder) : folder_(std::move(folder)) {
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    set_immutable(true);
  }
  ~ReadOnlyFolder() { restore(); }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  void restore() {
    set_immutable(false);
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace);
  }
  // Whether a new file in the folder is refused.
  bool holds() const {
    const fs::path probe = folder_ / "probe";
    const bool written = static_cast<bool>(std::ofstream(probe));
    std::error_code ec;
    fs::remove(probe, ec);
    return !written;
  }

 private:
  void set_immutable([[maybe_unused]] bool on) {
#ifdef __linux__
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      (void)::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
#endif
  }

  fs::path folder_;
};

TEST_F(SyncFolder, AFolderWithoutWritePermissionIsReportedAndRecovers) {
  laptop.use("Code", kDay + 9 * kHour, kHour);
  desktop.use("Figma", kDay + 11 * kHour, kHour);
  laptop.sync();
  desktop.sync();
  ASSERT_EQ(laptop.sync().problem, "");
  {
    ReadOnlyFolder read_only(hourloom_dir());
    if (!read_only.holds())
      GTEST_SKIP() << "this file system lets this user write into a folder without write permission";
    laptop.use("Code", kDay + 13 * kHour, kHour);
    const auto refused = laptop.sync(kDay + 21 * kHour);
    EXPECT_FALSE(refused.published);
    EXPECT_TRUE(refused.problem.starts_with("this computer's file could not be written")) << refused.problem;
    laptop.with_db([&](Connection& c) { EXPECT_EQ(folder_problem(c).value(), refused.problem); });
    // Reading still works, both ways, and the unwritten hour stays at home.
    EXPECT_EQ(laptop.all_seconds(), 3 * 3600);
    EXPECT_EQ(desktop.all_seconds(), 2 * 3600);
    EXPECT_EQ(find(desktop.sync(), refused.computer.identity)->problem, "");
  }
  const auto recovered = laptop.sync(kDay + 22 * kHour);
  EXPECT_TRUE(recovered.published);
  EXPECT_EQ(recovered.problem, "");
  laptop.with_db([&](Connection& c) { EXPECT_EQ(folder_problem(c).value(), ""); });
  desktop.sync();
  EXPECT_EQ(desktop.all_seconds(), 3 * 3600);
  EXPECT_EQ(laptop.sync(kDay + 23 * kHour).new_identity, "");  // its own write, not another computer's
}

// The "All computers" range reads the other computers' days as totalled at
// import; it must answer what reading their sessions answers.
TEST_F(SyncFolder, KeptDayTotalsAnswerAsTheSessionsDo) {
  using std::chrono::March;
  const std::int64_t midnight = local_midnight_ms(std::chrono::year{2026} / March / 28);
  const std::int64_t spring = local_midnight_ms(std::chrono::year{2026} / March / 29);  // a 23-hour day
  desktop.use("Code", midnight - kHour / 2, kHour);                 // across midnight
  desktop.use("Figma", midnight + 9 * kHour, 1'500);                 // under two seconds
  desktop.use("Figma", midnight + 9 * kHour + 700, 2'400);          // overlapping the one before
  desktop.use("figma", midnight + 10 * kHour, 30 * 60'000);         // one row with Figma, by name
  desktop.use("Terminal", spring, 0);                                // no length, at midnight
  desktop.use("Terminal", spring + kHour, 0);                        // no length, inside the day
  desktop.use("Code", spring + kHour + 59 * 60'000, 3 * kHour + 1);  // across the clock change
  desktop.use("Code", spring + 30 * kHour, 24 * kHour);              // a whole day long, across midnight
  laptop.use("Code", midnight + 8 * kHour, kHour);
  laptop.use("Mail", spring + 2 * kHour, kHour / 4);
  // A clock once set decades ahead: its days are not kept, its sessions are read.
  Computer studio{folder.path(), "Studio"};
  studio.use("Mail", midnight + 12 * kHour, kHour);
  studio.use("Mail", midnight + 60 * 365 * 24 * kHour, kHour);
  desktop.sync();
  studio.sync();
  laptop.sync();

  auto c = laptop.db->lock();
  const auto all = load_all_computers(**c, "Laptop").value();
  ASSERT_EQ(all.others.size(), 2u);
  const auto days = local_day_bounds(std::chrono::year{2026} / March / 31, 6);
  std::vector<std::int64_t> shifted = days;  // windows that are not local days
  for (auto& bound : shifted) bound += kHour / 4;
  for (const auto& bounds : {days, shifted}) {
    RangeSummaryBuilder plain;
    std::vector<std::int64_t> plain_totals;
    for (std::size_t i = 1; i < bounds.size(); ++i) {
      const auto day = day_summary_all(**c, all, bounds[i - 1], bounds[i]).value();
      plain.add(day.summary);
      plain_totals.push_back(day.summary.total_seconds);
    }
    const RangeSummary expected = std::move(plain).finish();
    ASSERT_GT(expected.total_seconds, 0);
    EXPECT_EQ(summarize_range_all(**c, all, bounds).value(), expected);
    EXPECT_EQ(window_totals_all(**c, all, bounds).value(), plain_totals);
  }
}

// The worker reads a file when the folder reports it, long before the minute's look.
TEST_F(SyncFolder, AFileArrivingInTheFolderIsReadWithinSeconds) {
  SystemClock clock;
  SyncWorker worker(*desktop.db, desktop.dir.path(), clock);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const auto wait_for = [&](const std::function<bool()>& done) {
    while (!done() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return done();
  };
  // Its first round publishes and makes the Hourloom folder, which is then watched.
  ASSERT_TRUE(wait_for([&] { return worker.watching(); }))
      << "this platform gave no notifications for the folder: the minute's look alone reads it";
  laptop.use("Code", kDay + 9 * kHour, kHour);
  laptop.sync();
  EXPECT_TRUE(wait_for([&] { return desktop.all_seconds() == 3600; }));
  laptop.use("Code", kDay + 12 * kHour, kHour);
  laptop.sync();
  EXPECT_TRUE(wait_for([&] { return desktop.all_seconds() == 2 * 3600; }));
  worker.stop();
}

// A sync folder on a drive that is unplugged and plugged in again: the watch
// says it follows nothing once the folder has gone, which is what makes the
// worker put a new one on the folder when it is back.
TEST(FolderWatchTest, AWatchWhoseFolderGoesAwaySaysSoAndANewOneFollowsItWhenItIsBack) {
  const std::vector<std::pair<const char*, std::function<void(const fs::path&, std::error_code&)>>> ways{
      {"removed", [](const fs::path& folder, std::error_code& ec) { fs::remove_all(folder, ec); }},
      {"renamed", [](const fs::path& folder, std::error_code& ec) { fs::rename(folder, fs::path(folder) += "-away", ec); }},
  };
  const auto within_seconds = [](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return done();
  };
  for (const auto& [way, go] : ways) {
    SCOPED_TRACE(way);
    TempDir scratch;
    const fs::path drive = scratch.path() / "drive";
    fs::create_directories(drive / kSyncSubfolder);
    std::atomic<int> changes = 0;
    FolderWatch watch(drive, [&] { ++changes; });
    ASSERT_TRUE(watch.watching()) << "this platform gave no notifications for the folder";
    std::error_code ec;
    go(drive, ec);
    if (ec) GTEST_SKIP() << "this system keeps a watched folder from going away: " << ec.message();
    EXPECT_TRUE(within_seconds([&] { return !watch.watching(); })) << "the watch still claims a folder that is gone";
    EXPECT_GT(changes, 0) << "nobody was told the folder went";

    fs::create_directories(drive / kSyncSubfolder);
    std::atomic<int> later = 0;
    FolderWatch again(drive, [&] { ++later; });
    ASSERT_TRUE(again.watching());
    std::ofstream(drive / kSyncSubfolder / "arrived.hourloom") << "x";
    EXPECT_TRUE(within_seconds([&] { return later > 0; }));
  }
}

// Imported sessions are kept in blocks of a few hundred: a window that starts
// or ends inside a block, or between two of them, sees what the computer itself sees.
TEST_F(SyncFolder, AnotherComputersWindowsMatchItsOwnAcrossItsBlocks) {
  for (int i = 0; i < 1500; ++i) {
    const std::int64_t start = kDay + 8 * kHour + i * 20'000;
    desktop.use(i % 3 == 0 ? "Code" : "Figma", start, 15'000);
    if (i % 250 == 0) desktop.use("Terminal", start, 40 * 60'000);  // the same start, and long
  }
  desktop.sync();
  laptop.sync();
  auto here = laptop.db->lock();
  auto there = desktop.db->lock();
  const auto all = load_all_computers(**here, "Laptop").value();
  for (const std::int64_t from : {kDay, kDay + 9 * kHour + 7'000, kDay + 10 * kHour, kDay + 12 * kHour + 59 * 60'000}) {
    for (const std::int64_t length : {kHour / 2, 3 * kHour, 24 * kHour}) {
      SCOPED_TRACE(std::to_string(from) + "+" + std::to_string(length));
      const auto own = day_summary(**there, from, from + length).value();
      const auto seen = day_summary_all(**here, all, from, from + length).value();
      EXPECT_EQ(seen.summary.total_seconds, own.total_seconds);
      EXPECT_EQ(seen.summary.hourly, own.hourly);
      EXPECT_EQ(seen.summary.switches, own.switches);
      ASSERT_EQ(seen.summary.timeline.size(), own.timeline.size());
      for (std::size_t i = 0; i < own.timeline.size(); ++i) {
        EXPECT_EQ(seen.summary.timeline[i].start, own.timeline[i].start);
        EXPECT_EQ(seen.summary.timeline[i].end, own.timeline[i].end);
      }
    }
  }
}

TEST_F(SyncFolder, AComputerNotInTheFolderInUseIsLeftOutUntilItIsSeenThereAgain) {
  laptop.use("Code", kDay + 9 * kHour, kHour);
  const std::string id = laptop.identity();
  desktop.sync();
  ASSERT_EQ(desktop.all_seconds(), 3600);

  TempDir elsewhere;
  desktop.with_db([&](Connection& c) { (void)set_setting(c, setting_keys::kSyncFolder, utf8(elsewhere.path())); });
  auto report = desktop.sync();
  ASSERT_NE(find(report, id), nullptr);
  EXPECT_EQ(find(report, id)->problem, kNotInThisFolder);
  EXPECT_EQ(find(report, id)->read_at, 0);
  EXPECT_EQ(desktop.all_seconds(), 0);

  // Back in the first folder, the same unchanged file is read again.
  desktop.with_db([&](Connection& c) { (void)set_setting(c, setting_keys::kSyncFolder, utf8(folder.path())); });
  report = desktop.sync();
  EXPECT_EQ(find(report, id)->problem, "");
  EXPECT_GT(find(report, id)->read_at, 0);
  EXPECT_EQ(desktop.all_seconds(), 3600);

  // A forgotten computer stays forgotten across the move.
  desktop.with_db([&](Connection& c) { EXPECT_TRUE(forget_computer(c, id, false).value()); });
  desktop.with_db([&](Connection& c) { (void)set_setting(c, setting_keys::kSyncFolder, utf8(elsewhere.path())); });
  desktop.sync();
  desktop.with_db([&](Connection& c) { (void)set_setting(c, setting_keys::kSyncFolder, utf8(folder.path())); });
  report = desktop.sync();
  EXPECT_TRUE(find(report, id)->hidden);
  EXPECT_EQ(desktop.all_seconds(), 0);
}

TEST_F(SyncFolder, ForgetHidesAComputerUntilItWritesAgain) {
  laptop.use("Code", kDay + 9 * kHour, kHour);
  const std::string id = laptop.identity();
  desktop.sync();
  desktop.with_db([&](Connection& c) { EXPECT_TRUE(forget_computer(c, id, false).value()); });
  EXPECT_EQ(desktop.all_seconds(), 0);
  desktop.sync();
  EXPECT_EQ(desktop.all_seconds(), 0);  // the same file: still forgotten
  laptop.sync();
  desktop.sync();
  EXPECT_EQ(desktop.all_seconds(), 3600);

  desktop.with_db([&](Connection& c) { EXPECT_TRUE(forget_computer(c, id, true).value()); });
  laptop.sync();
  desktop.sync();
  EXPECT_EQ(desktop.all_seconds(), 0);
  desktop.with_db([&](Connection& c) { EXPECT_FALSE(forget_computer(c, "ffffffffffffffffffffffffffffffff", false).value()); });
}

// devices.db is a cache of the folder: one of another version is rebuilt, not
// read as it is; what the user forgot stays forgotten, and "for good" lives
// with the settings, so even a lost cache keeps it. A Forget can be undone.
TEST_F(SyncFolder, ForgottenComputersOutliveTheCacheAndAForgetCanBeUndone) {
  Computer studio{folder.path(), "Studio"};
  laptop.use("Code", kDay + 9 * kHour, kHour);
  studio.use("Mail", kDay + 11 * kHour, kHour);
  const std::string laptop_id = laptop.identity(), studio_id = studio.identity();
  desktop.sync();
  desktop.with_db([&](Connection& c) {
    EXPECT_TRUE(forget_computer(c, laptop_id, true).value());
    EXPECT_TRUE(forget_computer(c, studio_id, false).value());
  });
  const auto reopen = [&] {
    auto opened = open_database(desktop.dir.path());
    ASSERT_TRUE(opened.has_value());
    desktop.db = std::make_unique<Guarded<Connection>>(std::move(*opened));
  };
  const struct {
    const char* name;
    std::function<void()> change;
    bool keeps_until_next_write;  // a Forget until it writes again lives in the cache alone
  } cases[] = {
      {"a newer version's cache",
       [&] {
         auto cache = Connection::open(utf8(desktop.dir.path() / kComputersFileName), SQLITE_OPEN_READWRITE).value();
         ASSERT_TRUE(cache.execute_batch("PRAGMA user_version = 9; CREATE TABLE surprise (x);"
                                         " UPDATE computer_days SET apps = zeroblob(8)").has_value());
       },
       true},
      {"the cache deleted", [&] { fs::remove(desktop.dir.path() / kComputersFileName); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desktop.db.reset();
    c.change();
    reopen();
    desktop.sync();
    EXPECT_EQ(desktop.all_seconds(), c.keeps_until_next_write ? 0 : 3600);
    desktop.with_db([&](Connection& db) {
      EXPECT_EQ(schema_version_of_cache(db), 4);
      (void)forget_computer(db, studio_id, false);
    });
  }
  const auto report = desktop.sync();
  ASSERT_NE(find(report, laptop_id), nullptr);
  EXPECT_TRUE(find(report, laptop_id)->hidden);
  desktop.with_db([&](Connection& c) { EXPECT_TRUE(remember_computer(c, laptop_id).value()); });
  desktop.sync();
  EXPECT_EQ(desktop.all_seconds(), 3600);
  desktop.with_db([&](Connection& c) { EXPECT_TRUE(remember_computer(c, studio_id).value()); });
  desktop.sync();
  EXPECT_EQ(desktop.all_seconds(), 2 * 3600);
  // Undone for good: a new cache does not bring the Forget back.
  desktop.db.reset();
  fs::remove(desktop.dir.path() / kComputersFileName);
  reopen();
  desktop.sync();
  EXPECT_EQ(desktop.all_seconds(), 2 * 3600);
  desktop.with_db([&](Connection& c) { EXPECT_FALSE(remember_computer(c, "ffffffffffffffffffffffffffffffff").value()); });
}

TEST_F(SyncFolder, AClockAheadOnlyPlacesSessionsOnLaterDays) {
  laptop.use("Code", kDay + 24 * kHour + 9 * kHour, kHour);  // tomorrow, as its clock says
  laptop.sync();
  desktop.sync();
  EXPECT_EQ(desktop.all_seconds(), 0);
  EXPECT_EQ(desktop.all_seconds(kDay + 24 * kHour, kDay + 48 * kHour), 3600);
}

// Read back, every table and every column of a published file: what the
// privacy text says leaves the computer, and nothing more.
TEST_F(SyncFolder, TheFileIsReplacedWholeAndHoldsOnlyWhatOtherComputersUse) {
  laptop.use("Code", kDay + 9 * kHour, kHour);
  laptop.use("Secret", kDay + 10 * kHour, kHour);
  laptop.with_db([&](Connection& c) {
    const auto secret = find_application_id(c, "c:\\Secret.exe").value();
    ASSERT_TRUE(secret.has_value());
    ASSERT_TRUE(set_application_icon(c, *secret - 1, {0x89, 'P', 'N', 'G'}).has_value());
    ASSERT_TRUE(set_application_excluded(c, *secret, true).has_value());
    const auto client = create_project(c, "Client", "#aa0000", kDay).value();
    ASSERT_TRUE(assign_project(c, kDay + 9 * kHour, kDay + 10 * kHour, client).has_value());
    // Time away given to a project travels without its words; other time away does not.
    ASSERT_TRUE(add_away_entry(c, kDay + 12 * kHour, kDay + 13 * kHour, "lunch with the client", client).has_value());
    ASSERT_TRUE(add_away_entry(c, kDay + 14 * kHour, kDay + 15 * kHour, "dentist", std::nullopt).has_value());
  });
  const std::string id = laptop.identity();
  const std::string month = std::to_string(sync_month_of(kDay));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(hourloom_dir())) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{id + ".2023-11.hourloom", id + ".hourloom"}));

  std::vector<std::string> rows;  // every row of both files as file/table: column=value ...
  for (const auto& name : names) {
    auto file = Connection::open(utf8(hourloom_dir() / name), SQLITE_OPEN_READONLY).value();
    std::vector<std::string> tables;
    {
      auto statement = file.prepare("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name").value();
      while (statement.step().value()) tables.push_back(statement.column_text(0));
    }
    for (const auto& table : tables) {
      std::vector<std::string> columns;
      auto info = file.prepare(("SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid").c_str()).value();
      while (info.step().value()) columns.push_back(info.column_text(0));
      std::string select;
      for (const auto& column : columns) select += (select.empty() ? "" : ", ") + column;
      auto statement = file.prepare(("SELECT " + select + " FROM " + table + " ORDER BY 1, 2").c_str()).value();
      while (statement.step().value()) {
        std::string row = (name == id + ".hourloom" ? "head/" : "month/") + table + ":";
        for (std::size_t i = 0; i < columns.size(); ++i) {
          const int column = static_cast<int>(i);
          row += " " + columns[i] + "=" + (statement.column_is_null(column) ? "NULL" : statement.column_text(column));
        }
        rows.push_back(row);
      }
    }
  }
  std::string written_at;
  laptop.with_db([&](Connection& c) { written_at = get_setting(c, setting_keys::kSyncWrittenAt).value().value(); });
  const std::vector<std::string> expected = {
      "month/away_entries: started_at=" + std::to_string(kDay + 12 * kHour) + " ended_at=" +
          std::to_string(kDay + 13 * kHour) + " project_id=1",
      "month/device: key=identity value=" + id,
      "month/device: key=month value=" + month,
      "month/device: key=write_counter value=1",
      "month/sessions: application_id=1 started_at=" + std::to_string(kDay + 9 * kHour) +
          " ended_at=" + std::to_string(kDay + 10 * kHour) + " project_id=1",
      "head/applications: id=1 display_name=Code category=Development",
      "head/device: key=identity value=" + id,
      "head/device: key=name value=Laptop",
      "head/device: key=platform value=" + std::string(this_platform()),
      "head/device: key=write_counter value=1",
      "head/device: key=written_at value=" + written_at,
      "head/months: month=" + month + " write_counter=1",
      "head/projects: id=1 name=Client color=#aa0000 archived=0",
  };
  EXPECT_EQ(rows, expected);
}

std::vector<ProjectTotal> all_project_totals(Computer& computer) {
  auto c = computer.db->lock();
  const auto all = load_all_computers(**c, "here").value();
  return project_totals_all(**c, all, kDay, kDay + 24 * kHour).value();
}

// A project is one row across computers when its name matches regardless of
// case, archived or not; time away given to it counts, and the rest of every
// computer's time is "No project".
TEST_F(SyncFolder, ProjectTotalsOfAllComputersAddUpByProjectName) {
  laptop.use("Code", kDay + 9 * kHour, 2 * kHour);
  std::int64_t client = 0;
  laptop.with_db([&](Connection& c) {
    client = create_project(c, "Client", "#aa0000", kDay).value();
    ASSERT_TRUE(assign_project(c, kDay + 9 * kHour, kDay + 10 * kHour, client).has_value());
    ASSERT_TRUE(add_away_entry(c, kDay + 12 * kHour, kDay + 12 * kHour + kHour / 2, "Call", client).has_value());
  });
  desktop.use("Figma", kDay + 9 * kHour, kHour);
  desktop.use("Word", kDay + 11 * kHour, kHour);
  desktop.use("Word", kDay + 13 * kHour, kHour);
  desktop.with_db([&](Connection& c) {
    const auto theirs = create_project(c, "client", "#00aa00", kDay).value();
    ASSERT_TRUE(set_project_archived(c, theirs, true).has_value());
    ASSERT_TRUE(assign_project(c, kDay + 9 * kHour, kDay + 10 * kHour, theirs).has_value());
    const auto internal = create_project(c, "Internal", "#0000aa", kDay).value();
    ASSERT_TRUE(assign_project(c, kDay + 11 * kHour, kDay + 12 * kHour, internal).has_value());
  });
  desktop.sync();
  laptop.sync();
  desktop.sync();

  const auto totals = all_project_totals(laptop);
  ASSERT_EQ(totals.size(), 3u);
  EXPECT_EQ(totals[0], (ProjectTotal{client, "Client", "#aa0000", false, 9000, 1800}));
  EXPECT_EQ(totals[1], (ProjectTotal{std::nullopt, kNoProjectName, "", false, 7200, 0}));
  EXPECT_EQ(totals[2].name, "Internal");
  EXPECT_LT(*totals[2].project_id, 0);  // known only to the other computer
  EXPECT_EQ(totals[2].seconds, 3600);
  // The desktop counts the same time, under its own spelling.
  const auto theirs = all_project_totals(desktop);
  ASSERT_EQ(theirs.size(), 3u);
  EXPECT_EQ(theirs[0].name, "client");
  EXPECT_TRUE(theirs[0].archived);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(theirs[i].seconds, totals[i].seconds);
}

// What an earlier version wrote, from a computer's head and month files: its
// whole data in the one file <identity>.hourloom, of format 1 (no projects,
// no time away) or 2.
void rewrite_as_one_file(const fs::path& folder, const std::string& id, int format) {
  const fs::path head = sync_file_path(folder, id);
  std::vector<fs::path> months;
  for (const auto& entry : fs::directory_iterator(head.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(id + ".") && name != id + kSyncFileExtension) months.push_back(entry.path());
  }
  auto file = Connection::open(utf8(head), SQLITE_OPEN_READWRITE).value();
  ASSERT_TRUE(file.execute_batch(
      "CREATE TEMP TABLE s (application_id, started_at, ended_at, project_id);"
      "CREATE TEMP TABLE a (started_at, ended_at, project_id);"
      "CREATE TEMP TABLE apps AS SELECT id, display_name, category FROM applications;").has_value());
  for (const auto& month : months) {
    ASSERT_TRUE(file.execute_batch(("ATTACH DATABASE '" + utf8(month) + "' AS y;"
                                    "INSERT INTO s SELECT * FROM y.sessions; INSERT INTO a SELECT * FROM y.away_entries;"
                                    "DETACH DATABASE y;").c_str()).has_value());
    fs::remove(month);
  }
  ASSERT_TRUE(file.execute_batch(
      "DROP TABLE applications; DROP TABLE months;"
      "CREATE TABLE applications (id INTEGER PRIMARY KEY, exe_key TEXT NOT NULL, display_name TEXT NOT NULL,"
      " executable_path TEXT NOT NULL, category TEXT NOT NULL, icon_png BLOB);"
      "INSERT INTO applications SELECT id, '', display_name, '', category, NULL FROM apps;").has_value());
  ASSERT_TRUE(file.execute_batch(
      format == 1 ? "DROP TABLE projects;"
                    "CREATE TABLE sessions (application_id INTEGER NOT NULL, started_at INTEGER NOT NULL,"
                    " ended_at INTEGER NOT NULL);"
                    "INSERT INTO sessions SELECT application_id, started_at, ended_at FROM s; PRAGMA user_version = 1;"
                  : "CREATE TABLE sessions (application_id INTEGER NOT NULL, started_at INTEGER NOT NULL,"
                    " ended_at INTEGER NOT NULL, project_id INTEGER);"
                    "CREATE TABLE away_entries (started_at INTEGER NOT NULL, ended_at INTEGER NOT NULL,"
                    " project_id INTEGER NOT NULL);"
                    "INSERT INTO sessions SELECT * FROM s; INSERT INTO away_entries SELECT * FROM a;"
                    "PRAGMA user_version = 2;").has_value());
}

// The one file earlier versions wrote still reads: format 1 as time without a project.
TEST_F(SyncFolder, TheOneFileOfEarlierVersionsStillReads) {
  for (const int format : {1, 2}) {
    SCOPED_TRACE(format);
    TempDir shared;
    Computer old{shared.path(), "Old"}, reader{shared.path(), "Reader"};
    old.use("Code", kDay + 9 * kHour, kHour);
    std::int64_t client = 0;
    old.with_db([&](Connection& c) {
      client = create_project(c, "Client", "#aa0000", kDay).value();
      ASSERT_TRUE(assign_project(c, kDay + 9 * kHour, kDay + 10 * kHour, client).has_value());
    });
    const std::string id = old.identity();
    rewrite_as_one_file(shared.path(), id, format);
    const auto report = reader.sync();
    ASSERT_NE(find(report, id), nullptr);
    EXPECT_EQ(find(report, id)->problem, "");
    EXPECT_EQ(reader.all_seconds(), 3600);
    const auto totals = all_project_totals(reader);
    ASSERT_EQ(totals.size(), 1u);
    EXPECT_EQ(totals[0].name, format == 1 ? kNoProjectName : "Client");
    EXPECT_EQ(totals[0].seconds, 3600);
  }
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

// One computer still on the previous version's one file, one on head and
// months, a third reading both; then the first upgrades. Every round counts
// each computer's time once: the new files replace the one file, and until
// the month files its head lists have arrived the reader keeps what it had.
TEST_F(SyncFolder, AMixedFolderAndAnUpgradeCountEachComputerOnce) {
  Computer studio{folder.path(), "Studio"};
  laptop.use("Code", kDay + 9 * kHour, kHour);
  desktop.use("Figma", kDay + 11 * kHour, kHour);
  const std::string old_id = laptop.identity();
  rewrite_as_one_file(folder.path(), old_id, 2);
  desktop.sync();
  EXPECT_EQ(studio.sync().computers.size(), 2u);
  EXPECT_EQ(studio.all_seconds(), 2 * 3600);
  EXPECT_EQ(desktop.all_seconds(), 2 * 3600);

  // The upgrade: the laptop's next round writes its head over the one file, then its month.
  laptop.use("Code", kDay + 13 * kHour, kHour);
  const auto upgraded = laptop.sync(kDay + 21 * kHour);
  EXPECT_TRUE(upgraded.published);
  EXPECT_EQ(upgraded.new_identity, "");  // the one file was its own
  const std::string month_file = sync_month_file_name(old_id, sync_month_of(kDay));
  const auto names = names_in(hourloom_dir());
  EXPECT_EQ(std::ranges::count(names, old_id + kSyncFileExtension), 1);
  EXPECT_EQ(std::ranges::count(names, month_file), 1);

  // The sync engine brings the head first: the reader keeps the one file's hour, and waits.
  const fs::path held = folder.path() / "held-back";
  fs::rename(hourloom_dir() / month_file, held);
  const auto waiting = studio.sync(kDay + 22 * kHour);
  EXPECT_EQ(find(waiting, old_id)->problem, "waiting for the rest of its files to arrive");
  EXPECT_EQ(studio.all_seconds(), 2 * 3600);
  fs::rename(held, hourloom_dir() / month_file);
  EXPECT_EQ(find(studio.sync(kDay + 22 * kHour + 60'000), old_id)->problem, "");
  for (Computer* computer : {&studio, &desktop}) {
    computer->sync(kDay + 23 * kHour);
    EXPECT_EQ(computer->all_seconds(), 3 * 3600);
  }
  EXPECT_EQ(laptop.all_seconds(), 3 * 3600);
}

// One file per calendar month (across a new year here): a change rewrites the
// head and the months whose rows changed, a month emptied goes, and the reader copies just those files
// and counts what the writer counts.
TEST_F(SyncFolder, AChangeRewritesOnlyTheMonthsItTouches) {
  const auto midday = [](int month) {
    const std::chrono::year_month_day tenth{std::chrono::year{month / 100},
                                            std::chrono::month{static_cast<unsigned>(month % 100)}, std::chrono::day{10}};
    return local_midnight_ms(tenth) + 12 * kHour;
  };
  for (const int month : {202212, 202301, 202302}) {
    laptop.use("Code", midday(month), kHour);
    laptop.use("Mail", midday(month) + 2 * kHour, kHour);
  }
  const std::string id = laptop.identity();
  const auto bytes_of = [&](const std::vector<std::string>& names) {
    std::uintmax_t bytes = 0;
    for (const auto& name : names) bytes += fs::file_size(hourloom_dir() / name);
    return bytes;
  };
  const auto month_name = [&](int month) { return sync_month_file_name(id, month); };
  EXPECT_EQ(month_name(202212), id + ".2022-12.hourloom");
  const std::int64_t from = midday(202212) - 24 * kHour, to = midday(202302) + 24 * kHour;
  // The reader only reads here (publishing, it would also look at its own head).
  const auto read = [&](std::int64_t at) { return sync_once(*desktop.db, desktop.dir.path(), at, false).value().bytes_read; };
  EXPECT_EQ(read(kDay + 20 * kHour), bytes_of({id + ".hourloom", month_name(202212), month_name(202301), month_name(202302)}));
  EXPECT_EQ(desktop.all_seconds(from, to), 6 * 3600);

  const struct {
    const char* name;
    std::function<void()> change;
    std::vector<int> written;  // the month files written again
    bool emptied_january;
    std::int64_t seen_seconds;  // what the reader counts afterwards
  } steps[] = {
      {"a session added to this month", [&] { laptop.use("Code", midday(202302) + 5 * kHour, kHour); }, {202302},
       false, 7 * 3600},
      {"a range deleted inside an old month",
       [&] {
         laptop.with_db([&](Connection& c) {
           ASSERT_TRUE(delete_sessions_in_range(c, midday(202212) + 30 * 60'000, midday(202212) + kHour).has_value());
         });
       },
       {202212}, false, 6 * 3600 + 1800},
      // Its sessions from before leave every month they were in.
      {"an application excluded",
       [&] {
         laptop.with_db([&](Connection& c) {
           const auto mail = find_application_id(c, "c:\\Mail.exe").value();
           ASSERT_TRUE(mail.has_value());
           ASSERT_TRUE(set_application_excluded(c, *mail, true).has_value());
         });
       },
       {202212, 202301, 202302}, false, 3 * 3600 + 1800},
      {"a month emptied",
       [&] {
         laptop.with_db([&](Connection& c) {
           ASSERT_TRUE(delete_sessions_in_range(c, midday(202301) - kHour, midday(202301) + 4 * kHour).has_value());
         });
       },
       {}, true, 2 * 3600 + 1800},
  };
  std::int64_t now = kDay + 21 * kHour;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // The write each month file carries (a file's time may have a second's grain).
    const auto write_of = [&](int month) {
      auto file = Connection::open(utf8(hourloom_dir() / month_name(month)), SQLITE_OPEN_READONLY).value();
      auto statement = file.prepare("SELECT value FROM device WHERE key = 'write_counter'").value();
      return statement.step().value() ? statement.column_text(0) : std::string();
    };
    std::map<int, std::string> before;
    for (const int month : {202212, 202302}) before[month] = write_of(month);
    step.change();
    now += kHour;
    const auto published = laptop.sync(now);
    std::vector<std::string> written = {id + ".hourloom"};
    for (const int month : step.written) written.push_back(month_name(month));
    EXPECT_EQ(published.bytes_written, bytes_of(written));
    EXPECT_EQ(fs::exists(hourloom_dir() / month_name(202301)), !step.emptied_january);
    for (const int month : {202212, 202302}) {
      const bool rewritten = std::ranges::find(step.written, month) != step.written.end();
      EXPECT_EQ(write_of(month) == before[month], !rewritten) << month;
    }
    EXPECT_EQ(read(now), bytes_of(written));
    EXPECT_EQ(desktop.all_seconds(from, to), step.seen_seconds);
  }
}

// A file unchanged since a round well after it was read is known by its size
// and time alone; within the clock's grain its header still tells. The Windows
// build's C runtime sets a file's time to the second, so putting one back
// exactly is left to the Linux run.
#ifndef _WIN32
TEST_F(SyncFolder, AStaleFileIsKnownByItsSizeAndTimeAlone) {
  laptop.use("Code", kDay + 9 * kHour, kHour);
  const std::string id = laptop.identity();
  const fs::path file = file_of(id);
  // Bytes scribbled over the header, the size and time kept as they were.
  const auto scribble = [&] {
    const auto time = fs::last_write_time(file);
    {
      std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
      out.seekp(20);
      out.write("scribbled", 9);
    }
    fs::last_write_time(file, time);
  };
  const auto problem = [&](std::int64_t now) { return find(desktop.sync(now), id)->problem; };
  EXPECT_EQ(problem(kDay + 20 * kHour), "");
  EXPECT_EQ(problem(kDay + 20 * kHour + 60'000), "");  // unchanged a minute on: settled
  scribble();
  EXPECT_EQ(problem(kDay + 20 * kHour + 120'000), "");  // not read at all
  EXPECT_EQ(desktop.all_seconds(), 3600);
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(1));
  EXPECT_NE(problem(kDay + 20 * kHour + 180'000), "");  // a new time: read, and found damaged

  // Before it settles, the header is still compared.
  laptop.use("Code", kDay + 11 * kHour, kHour);
  laptop.sync(kDay + 21 * kHour);
  EXPECT_EQ(problem(kDay + 21 * kHour), "");
  scribble();
  EXPECT_NE(problem(kDay + 21 * kHour + 1'000), "");
}
#endif

// A month file written again at the same size within a coarse clock's grain
// (a FAT drive's two seconds, a share's) is still told from the one before
// by the write its header carries.
#ifndef _WIN32
TEST_F(SyncFolder, AMonthFileRewrittenAtTheSameSizeAndTimeIsStillRead) {
  laptop.use("Code", kDay + 9 * kHour, kHour);
  const std::string id = laptop.identity();
  desktop.sync();
  ASSERT_EQ(desktop.all_seconds(), 3600);
  const fs::path month = sync_month_file_path(folder.path(), id, sync_month_of(kDay));
  const auto size = fs::file_size(month);
  const auto time = fs::last_write_time(month);
  laptop.with_db([](Connection& c) {
    ASSERT_TRUE(c.execute_batch("UPDATE activity_sessions SET ended_at = ended_at + 1000").has_value());
  });
  laptop.sync(kDay + 21 * kHour);
  ASSERT_EQ(fs::file_size(month), size);
  fs::last_write_time(month, time);
  EXPECT_EQ(find(desktop.sync(kDay + 21 * kHour), id)->problem, "");
  EXPECT_EQ(desktop.all_seconds(), 3601);
}
#endif

// A file the reader could not reach once (here: its own scratch place was
// blocked for a round) is read at the next round, though it did not change.
TEST_F(SyncFolder, AFileThatCouldNotBeReadOnceIsReadAgain) {
  laptop.use("Code", kDay + 9 * kHour, kHour);
  const std::string id = laptop.identity();
  const fs::path scratch = desktop.dir.path() / "sync-incoming.hourloom";
  fs::create_directories(scratch / "blocked");
  const auto hiccup = desktop.sync();
  ASSERT_NE(find(hiccup, id), nullptr);
  EXPECT_NE(find(hiccup, id)->problem, "");
  EXPECT_EQ(desktop.all_seconds(), 0);
  fs::remove_all(scratch);
  EXPECT_EQ(find(desktop.sync(), id)->problem, "");
  EXPECT_EQ(desktop.all_seconds(), 3600);
}

// What decides whether to publish must move with any change to the rows,
// also one that keeps their number, their ids and their ends, and with any
// change to what the head carries.
TEST_F(SyncFolder, TheFingerprintChangesWithEveryChangeToTheSessions) {
  laptop.use("Code", kDay + 9 * kHour, 2 * kHour);
  laptop.use("Figma", kDay + 12 * kHour, kHour);
  std::int64_t client = 0;
  laptop.with_db([&](Connection& c) { client = create_project(c, "Client", "#aa0000", kDay).value(); });
  const auto fingerprint = [&] {
    std::string value;
    laptop.with_db([&](Connection& c) { value = sync_fingerprint(c).value(); });
    return value;
  };
  const struct {
    const char* name;
    std::function<void(Connection&)> change;
  } changes[] = {
      {"a deletion trimming a start", [](Connection& c) { ASSERT_TRUE(delete_sessions_in_range(c, kDay + 8 * kHour, kDay + 9 * kHour + 60'000).has_value()); }},
      {"a session moved to another application",
       [](Connection& c) { ASSERT_TRUE(c.execute_batch("UPDATE activity_sessions SET application_id = (SELECT max(application_id) FROM activity_sessions) WHERE id = (SELECT min(id) FROM activity_sessions)").has_value()); }},
      {"a project renamed", [&](Connection& c) { ASSERT_TRUE(rename_project(c, client, "Customer").has_value()); }},
      {"time away given to a project",
       [&](Connection& c) {
         ASSERT_TRUE(add_away_entry(c, kDay + 14 * kHour, kDay + 15 * kHour, "meeting", client).has_value());
       }},
      {"a start and an end moved in opposite ways",
       [](Connection& c) { ASSERT_TRUE(c.execute_batch("UPDATE activity_sessions SET started_at = started_at + 1000, ended_at = ended_at - 1000 WHERE id = (SELECT max(id) FROM activity_sessions)").has_value()); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    const std::string before = fingerprint();
    laptop.with_db(change);
    EXPECT_NE(fingerprint(), before);
  }
}

// The wait before publishing is measured on a clock that only moves forward:
// a wall clock set back a day after a change must not hold the change back.
TEST_F(SyncFolder, AClockSetBackDoesNotHoldAChangeBack) {
  testing::ManualClock clock(kDay + 20 * kHour);
  SyncWorker worker(*laptop.db, laptop.dir.path(), clock);
  const std::string id = laptop.identity();
  worker.round(false);  // the first round publishes what there is
  laptop.use("Code", kDay + 9 * kHour, kHour);
  worker.round(false);  // the change is seen, and waits
  desktop.sync();
  EXPECT_EQ(desktop.all_seconds(), 0);
  clock.set(kDay - 4 * kHour);
  clock.advance(kSyncPublishAfterMs);
  worker.round(false);
  desktop.sync();
  EXPECT_EQ(desktop.all_seconds(), 3600);
  worker.stop();
}

// Two rounds at once on one computer's data (the program's thread, "sync now",
// the command-line tool on a connection of its own) take turns: none sees the
// other's file as another computer's, none reads the other's scratch copy.
TEST_F(SyncFolder, RoundsStartedTogetherTakeTurns) {
  laptop.use("Code", kDay + 9 * kHour, kHour);
  desktop.use("Figma", kDay + 11 * kHour, kHour);
  desktop.sync();
  const std::string id = laptop.identity();
  auto tool = open_database(laptop.dir.path());
  ASSERT_TRUE(tool.has_value());
  Guarded<Connection> tool_db(std::move(*tool));
  std::atomic<int> new_identities = 0, problems = 0;
  const auto rounds = [&](Guarded<Connection>& db, std::int64_t first) {
    for (int i = 0; i < 25; ++i) {
      auto report = sync_once(db, laptop.dir.path(), first + i * 2);
      if (!report || !report->new_identity.empty()) ++new_identities;
      if (report && !report->problem.empty()) ++problems;
      if (report)
        for (const auto& row : report->computers) problems += row.problem.empty() ? 0 : 1;
    }
  };
  std::thread program(rounds, std::ref(*laptop.db), kDay + 21 * kHour);
  std::thread now_button(rounds, std::ref(*laptop.db), kDay + 21 * kHour + 1);
  rounds(tool_db, kDay + 22 * kHour);
  program.join();
  now_button.join();
  EXPECT_EQ(new_identities, 0);
  EXPECT_EQ(problems, 0);
  EXPECT_EQ(laptop.identity(), id);
  EXPECT_EQ(laptop.all_seconds(), 2 * 3600);
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(hourloom_dir())) files.push_back(entry.path().filename().string());
  EXPECT_EQ(files.size(), 4u);  // each computer's head and its one month file
}

TEST(RoundLockTest, ASecondRoundOnTheSameDataWaitsForTheFirst) {
  TempDir data;
  auto first = RoundLock::take(data.path());
  ASSERT_TRUE(first.has_value());
  std::atomic<bool> taken = false;
  std::thread second([&] {
    auto lock = RoundLock::take(data.path());
    taken = lock.has_value();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(taken) << "a second round ran while the first held the lock";
  { auto release = std::move(*first); }
  second.join();
  EXPECT_TRUE(taken);
}

// Our own copies cut short by a crash go at the next publish; what sync engines
// and users keep in the folder stays, and none of it reads as a computer.
TEST_F(SyncFolder, OurOwnLeftoversAreRemovedAndTheEnginesFilesLeftAlone) {
  laptop.use("Code", kDay + 9 * kHour, kHour);
  const std::string id = laptop.identity();
  const std::string other = "0123456789abcdef0123456789abcdef";
  const std::string sqlite_start("SQLite format 3\0rest", 20);
  const struct {
    std::string name;
    std::string content;
    bool ours;
  } files[] = {
      {"." + id + ".hourloom.a1B2c3", sqlite_start, true},      // POSIX publishing
      {"." + id + ".hourloom.804211937", "", true},             // Windows publishing, cut before a byte
      {"." + other + ".hourloom.a1B2c3", sqlite_start, false},  // another computer's, arriving
      {"." + id + ".hourloom.icloud", "bplist00", false},       // a placeholder's look-alike name
      {".syncthing." + id + ".hourloom.tmp", sqlite_start, false},
      {"~syncthing~" + id + ".hourloom.tmp", sqlite_start, false},
      {id + ".sync-conflict-20260101-120000-ABCDEFG.hourloom", sqlite_start, false},
      {id + " (conflicted copy 2026-01-01).hourloom", sqlite_start, false},
      {id + "-DESKTOP-4F2.hourloom", sqlite_start, false},  // OneDrive's conflict copy
      {id + ".hourloom.part", sqlite_start, false},
      {".~lock." + id + ".hourloom#", "", false},
      {".dropbox.cache", "", false},
      {"desktop.ini", "", false},
  };
  for (const auto& file : files) std::ofstream(hourloom_dir() / file.name, std::ios::binary) << file.content;
  laptop.use("Code", kDay + 12 * kHour, kHour);
  const auto report = laptop.sync();
  EXPECT_TRUE(report.published);
  EXPECT_TRUE(report.computers.empty());
  for (const auto& file : files) EXPECT_EQ(fs::exists(hourloom_dir() / file.name), !file.ours) << file.name;
  desktop.sync();
  EXPECT_EQ(desktop.all_seconds(), 2 * 3600);
}

}  // namespace
}  // namespace hourloom
