// A year of ordinary use in a minute: the tracker ticked through 2025 on a
// scripted desktop in Berlin's time zone (daylight saving included), with
// workdays of switching applications, short idle spells and a locked lunch
// break, evenings and weekends now and then, and the machine asleep at night.
// While the dashboard is in front it asks for today's summary every 30 seconds;
// each Monday the analytics view asks for last week; on each first of the
// month the user deletes an hour of the month before. On New Year's Day a copy
// of the file is wiped with delete-all.
//
// The figures are printed, not asserted: the file's size, the process's
// memory and the connection's prepared statements at each month's end, and
// the time per dashboard summary. What is asserted: every command succeeds,
// the statements stay within the connection's cache, and the file ends sound.
//
// The tracker ticks every 5 seconds of simulated time (below its 15-second
// sleep detection, so sessions run on as with one-second ticks and the writes
// are the same); HOURLOOM_TEST_LONG=1 ticks every second. The sanitizer builds
// simulate two months; HOURLOOM_YEAR_MONTHS sets any number up to twelve.

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/stats/local_time.hpp"
#include "program.hpp"
#include "headless/temp_dir.hpp"
#include "headless/time_zone.hpp"
#include "headless/test_run.hpp"
#include "verify.hpp"

namespace hourloom::reliability {
namespace {

using nlohmann::json;
using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr year_month_day kFirstDay{std::chrono::year{2025}, std::chrono::January, std::chrono::day{1}};
const std::string kHourloomPath = "C:\\Program Files\\Hourloom\\hourloom.exe";

std::int64_t tick_ms() { return testing::long_run() ? kSecond : 5 * kSecond; }
int months_to_simulate() {
  if (const char* given = std::getenv("HOURLOOM_YEAR_MONTHS"); given != nullptr && *given != '\0')
    return std::clamp(std::atoi(given), 1, 12);
  return sanitized_build() ? 2 : 12;
}

std::int64_t uniform(std::mt19937_64& rng, std::int64_t low, std::int64_t high) {
  return std::uniform_int_distribution<std::int64_t>(low, high)(rng);
}
bool chance(std::mt19937_64& rng, int percent) { return uniform(rng, 0, 99) < percent; }
int minutes(std::mt19937_64& rng, int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }

// Resident memory of this process in KiB, as the kernel counts it.
std::int64_t resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtoll(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

std::int64_t file_bytes(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<std::int64_t>(size);
}

int prepared_statements(sqlite3* db) {
  int n = 0;
  for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s != nullptr; s = sqlite3_next_stmt(db, s)) ++n;
  return n;
}

// Thirty applications, a few used all the time and a long tail.
std::vector<std::string> application_paths() {
  std::vector<std::string> paths = {
      "C:\\Users\\alex\\AppData\\Local\\Programs\\Microsoft VS Code\\Code.exe",
      "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
      "C:\\Program Files\\Microsoft Office\\root\\Office16\\OUTLOOK.EXE",
      "C:\\Users\\alex\\AppData\\Local\\Microsoft\\Teams\\current\\Teams.exe",
      "C:\\Windows\\explorer.exe",
      "C:\\Program Files\\WindowsApps\\Microsoft.WindowsTerminal\\WindowsTerminal.exe",
  };
  for (int i = 0; i < 24; ++i) paths.push_back("C:\\Program Files\\Tool" + std::to_string(i) + "\\tool.exe");
  return paths;
}

struct MonthFigures {
  std::string month;
  std::int64_t db_bytes = 0;
  std::int64_t wal_bytes = 0;
  std::int64_t sessions = 0;
  std::int64_t rss_kib = 0;
  std::int64_t sqlite_bytes = 0;
  int statements = 0;
  std::int64_t summaries = 0;
  double summary_us = 0;  // mean time per dashboard summary that month
};

class Year {
 public:
  explicit Year(std::uint64_t seed)
      : rng_(seed), program_(data_dir(), open_or_throw(data_dir()), local_time_ms(kFirstDay, 8 * 60)) {
    program_.with_db([this](Connection& db) { return sqlite3_wal_hook(db.handle(), &Year::on_commit, this); });
    // Some 120,000 real syncs of the WAL, one a minute of use, would make the
    // year take minutes longer; the power-loss tests and durability_bench cover that step.
    program_.tracker->set_durability({kDurabilityIntervalMs, std::nullopt});
  }

  void run(int months) {
    const sys_days first = kFirstDay;
    for (sys_days day = first;; day += days{1}) {
      const year_month_day date{day};
      if (date.day() == std::chrono::day{1} && day != first) close_month(date);
      if (static_cast<int>(close_count_) == months) break;
      live(date);
    }
  }

  // New Year's Day: delete-all on a copy of the file, as the user might to start afresh.
  void wipe_a_copy() {
    const auto copy_dir = dir_.path() / "copy";
    std::filesystem::create_directories(copy_dir);
    const auto copy_file = (copy_dir / kDatabaseFileName).string();
    program_.with_db([&](Connection& db) {
      auto into = db.prepare("VACUUM INTO ?1");
      EXPECT_TRUE(into) << into.error().message;
      into->bind(1, copy_file);
      auto done = into->run();
      EXPECT_TRUE(done) << done.error().message;
      return 0;
    });
    const auto before = file_bytes(copy_file);
    double ms = 0;
    {
      Program copy(copy_dir, open_or_throw(copy_dir), program_.clock.now_ms());
      const auto started = std::chrono::steady_clock::now();
      auto wiped = copy.invoke("delete_all_data");
      ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
      EXPECT_TRUE(wiped) << wiped.error().message;
      copy.with_db([](Connection& db) {
        EXPECT_EQ(integrity_report(db), "ok");
        return 0;
      });
    }
    // Measured once closed: the VACUUM went to the WAL, and the file shrinks when the exit checkpoints it.
    std::cout << "delete-all on a copy of the year: " << before / 1024 << " KiB before, "
              << file_bytes(copy_file) / 1024 << " KiB after, " << std::fixed << std::setprecision(1) << ms << " ms"
              << std::endl;
  }

  void report() {
    const auto tracked_hours = program_.with_db([](Connection& db) {
      auto sum = db.prepare("SELECT total(duration_seconds) / 3600 FROM activity_sessions");
      return sum && sum->step().value_or(false) ? sum->column_int64(0) : 0;
    });
    std::cout << "simulated year (tick every " << tick_ms() / kSecond << " s): " << ticks_ << " ticks, " << commands_
              << " commands, " << commits_ << " commits, " << checkpoints_ << " checkpoints; " << tracked_hours
              << " h tracked, a checkpoint every " << std::fixed << std::setprecision(1)
              << static_cast<double>(tracked_hours) / static_cast<double>(std::max<std::int64_t>(checkpoints_, 1))
              << " h of tracked use\n";
    std::cout << "month    db KiB  wal KiB  sessions  RSS KiB  sqlite KiB  statements  summaries  us/summary\n";
    for (const auto& m : months_) {
      std::cout << std::left << std::setw(8) << m.month << std::right << std::setw(7) << m.db_bytes / 1024
                << std::setw(9) << m.wal_bytes / 1024 << std::setw(10) << m.sessions << std::setw(9) << m.rss_kib
                << std::setw(12) << m.sqlite_bytes / 1024 << std::setw(12) << m.statements << std::setw(11)
                << m.summaries << std::setw(12) << std::fixed << std::setprecision(0) << m.summary_us << "\n";
    }
    std::cout << std::flush;
  }

  void check_sound() {
    program_.with_db([](Connection& db) {
      EXPECT_EQ(integrity_report(db), "ok");
      EXPECT_EQ(foreign_key_violations(db), 0);
      EXPECT_EQ(wrong_durations(db), 0);
      return 0;
    });
  }

  const std::vector<MonthFigures>& months() const { return months_; }
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  std::filesystem::path data_dir() const { return dir_.path() / "data"; }

  void close_month(const year_month_day& first_of_next) {
    MonthFigures m;
    const year_month_day last{sys_days(first_of_next) - days{1}};
    std::ostringstream name;
    name << static_cast<int>(last.year()) << "-" << std::setw(2) << std::setfill('0')
         << static_cast<unsigned>(last.month());
    m.month = name.str();
    program_.with_db([&](Connection& db) {
      m.statements = prepared_statements(db.handle());
      auto count = db.prepare("SELECT count(*) FROM activity_sessions");
      if (count && count->step().value_or(false)) m.sessions = count->column_int64(0);
      return 0;
    });
    m.db_bytes = file_bytes(data_dir() / kDatabaseFileName);
    m.wal_bytes = file_bytes(data_dir() / (std::string(kDatabaseFileName) + "-wal"));
    m.rss_kib = resident_kib();
    m.sqlite_bytes = sqlite3_memory_used();
    m.summaries = summaries_this_month_;
    m.summary_us = summaries_this_month_ == 0 ? 0 : summary_seconds_this_month_ * 1e6 / static_cast<double>(summaries_this_month_);
    months_.push_back(m);
    summaries_this_month_ = 0;
    summary_seconds_this_month_ = 0;
    ++close_count_;
  }

  // One day: the machine wakes, is used or not, and sleeps again.
  void live(const year_month_day& date) {
    const std::chrono::weekday weekday{sys_days(date)};
    const bool weekend = weekday == std::chrono::Saturday || weekday == std::chrono::Sunday;
    if (weekday == std::chrono::Monday) weekly_review(date);
    if (date.day() == std::chrono::day{1} && sys_days(date) != sys_days(kFirstDay)) monthly_deletion(date);

    if (!weekend && !chance(rng_, 6)) {  // a holiday now and then
      work(date, 8 * 60 + minutes(rng_, 30, 70), 12 * 60 + minutes(rng_, 0, 30));
      lunch(date, 13 * 60);
      work(date, 13 * 60, 17 * 60 + minutes(rng_, 0, 60));
      if (chance(rng_, 30)) work(date, 20 * 60, 21 * 60 + minutes(rng_, 0, 60));
    } else if (chance(rng_, 40)) {
      const int from = 14 * 60 + minutes(rng_, 0, 120);
      work(date, from, from + minutes(rng_, 30, 180));
    }
  }

  // The machine wakes at `from` (local minutes of `date`) and is used until `to`.
  void work(const year_month_day& date, int from, int to) {
    wake_at(local_time_ms(date, from));
    const std::int64_t end = local_time_ms(date, to);
    static const std::vector<std::string> paths = application_paths();
    while (program_.clock.now_ms() < end) {
      const auto roll = uniform(rng_, 0, 99);
      // Mostly quick looks at another window, now and then a long stretch.
      const std::int64_t planned = chance(rng_, 60) ? uniform(rng_, 10 * kSecond, 2 * kMinute) : uniform(rng_, 2 * kMinute, 20 * kMinute);
      const std::int64_t length = std::min(end - program_.clock.now_ms(), planned);
      if (roll < 86) {
        // A popular core and a long tail.
        const auto pick = std::min<std::int64_t>(std::ssize(paths) - 1, static_cast<std::int64_t>(std::exponential_distribution<double>(0.35)(rng_)));
        program_.probe.set_foreground(paths[static_cast<std::size_t>(pick)]);
        run_for(length, false, false);
      } else if (roll < 94) {
        run_for(length, true, false);  // away from the keyboard
      } else {
        program_.probe.set_foreground(kHourloomPath);
        run_for(length, false, true);
      }
    }
    sleep_machine();
  }

  // Locked at lunch with the machine awake.
  void lunch(const year_month_day& date, int back_at) {
    program_.probe.set_locked(true);
    const std::int64_t end = local_time_ms(date, back_at);
    if (program_.clock.now_ms() < end) run_for(end - program_.clock.now_ms(), false, false);
    program_.probe.set_locked(false);
  }

  void run_for(std::int64_t length, bool idle, bool dashboard) {
    const std::int64_t end = program_.clock.now_ms() + length;
    const std::int64_t idle_since = program_.clock.now_ms();
    std::int64_t next_summary = program_.clock.now_ms();
    while (program_.clock.now_ms() < end) {
      program_.clock.advance(tick_ms());
      const std::int64_t now = program_.clock.now_ms();
      program_.probe.set_idle_ms(idle ? static_cast<std::uint32_t>(now - idle_since) : 0);
      program_.tracker->tick();
      ++ticks_;
      if (dashboard && now >= next_summary) {
        dashboard_summary(now);
        next_summary = now + 30 * kSecond;
      }
    }
    program_.probe.set_idle_ms(0);
  }

  void dashboard_summary(std::int64_t now) {
    const auto today = local_day_of(now);
    const std::int64_t from = local_midnight_ms(today);
    const std::int64_t to = local_midnight_ms(year_month_day{sys_days(today) + days{1}});
    const auto started = std::chrono::steady_clock::now();
    expect_ok("day_summary", {{"from", from}, {"to", to}});
    summary_seconds_this_month_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ++summaries_this_month_;
  }

  void weekly_review(const year_month_day& monday) {
    const auto bounds = local_day_bounds(year_month_day{sys_days(monday) - days{1}}, 7);
    expect_ok("range_summary", {{"bounds", bounds}});
  }

  void monthly_deletion(const year_month_day& first) {
    const year_month_day mid_previous{sys_days(first) - days{16}};
    const std::int64_t from = local_time_ms(mid_previous, 10 * 60 + minutes(rng_, 0, 300));
    expect_ok("delete_range", {{"from", from}, {"to", from + kHour}});
  }

  // SQLite's automatic checkpoint, as its default hook does it, counted.
  static int on_commit(void* context, sqlite3* db, const char* name, int frames) {
    auto* year = static_cast<Year*>(context);
    ++year->commits_;
    if (frames >= 1000) {
      ++year->checkpoints_;
      sqlite3_wal_checkpoint(db, name);
    }
    return SQLITE_OK;
  }

  // The night: one pause the tracker sees as a sleep of the machine.
  void sleep_machine() { program_.probe.set_no_foreground(); }

  void wake_at(std::int64_t at) {
    if (program_.clock.now_ms() < at) program_.clock.set(at);
  }

  void expect_ok(const std::string& name, const json& args) {
    ++commands_;
    auto result = program_.invoke(name, args);
    if (!result && errors_.size() < 10) errors_.push_back(name + " " + args.dump() + ": " + result.error().message);
  }

  std::mt19937_64 rng_;
  testing::TempDir dir_;
  Program program_;
  std::vector<MonthFigures> months_;
  std::vector<std::string> errors_;
  std::int64_t ticks_ = 0;
  std::int64_t commands_ = 0;
  std::int64_t commits_ = 0;
  std::int64_t checkpoints_ = 0;
  std::int64_t summaries_this_month_ = 0;
  double summary_seconds_this_month_ = 0;
  std::size_t close_count_ = 0;
};

TEST(SimulatedYear, AYearOfUseKeepsTheFileSoundAndTheStatementsWithinTheCache) {
  testing::use_berlin_time_zone();
  const std::uint64_t seed = testing::seed_for_run();
  Year year(seed);
  year.run(months_to_simulate());
  year.wipe_a_copy();
  year.report();

  EXPECT_EQ(year.errors(), std::vector<std::string>{}) << "seed " << seed;
  year.check_sound();
  ASSERT_EQ(std::ssize(year.months()), months_to_simulate());
  for (const auto& month : year.months()) {
    EXPECT_LE(month.statements, static_cast<int>(Connection::kStatementCacheCapacity)) << month.month;
    EXPECT_GT(month.sessions, 0) << month.month;
  }
  EXPECT_GT(year.months().back().summaries, 0);
}

}  // namespace
}  // namespace hourloom::reliability
