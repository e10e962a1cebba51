// The tracker thread and the commands at full speed against one database file.
//
// The real tracker thread ticks as fast as the machine allows (its clock lets a
// simulated second pass at each pause) on a desktop whose foreground changes all
// the time, while two threads run the statistics, deletion, exclusion and
// settings commands through the command registry. Afterwards the file must be
// sound and no deleted time may have come back. Built with -fsanitize=thread
// (the tsan preset) the same run also looks for data races.
//
// It runs for a few seconds; HOURLOOM_TEST_LONG=1 makes it a minute and
// HOURLOOM_STRESS_SECONDS sets any other length.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/app/context.hpp"
#include "core/app/tray.hpp"
#include "core/app/window_layout.hpp"
#include "core/commands/registry.hpp"
#include "core/storage/database.hpp"
#include "core/tracker/tracker.hpp"
#include "headless/fake_desktop.hpp"
#include "headless/scripted_probe.hpp"
#include "headless/temp_dir.hpp"
#include "headless/test_run.hpp"

namespace hourloom::stress_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::int64_t kStart = 1'700'000'000'000;
constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

std::chrono::seconds run_time() {
  if (const char* seconds = std::getenv("HOURLOOM_STRESS_SECONDS"); seconds != nullptr && *seconds != '\0')
    return std::chrono::seconds(std::strtol(seconds, nullptr, 10));
  if (testing::long_run())
    return 60s;
  return 4s;
}

// A generator per thread, all from the one seed printed with the report (the
// interleaving of the threads cannot be replayed, the scripts can be compared).
std::mt19937_64 generator(std::uint64_t seed, std::uint64_t stream) { return std::mt19937_64(seed * 4 + stream); }

std::int64_t uniform(std::mt19937_64& rng, std::int64_t low, std::int64_t high) {
  return std::uniform_int_distribution<std::int64_t>(low, high)(rng);
}

bool chance(std::mt19937_64& rng, int percent) { return uniform(rng, 0, 99) < percent; }

// The tracker's time. Each pause between ticks lets one simulated second pass
// (now and then a sleep of the machine as well) after only a short real pause,
// so the thread ticks hundreds to thousands of times a second. Time only moves in the
// pause, after a tick has applied its writes, and never backwards.
class FastClock final : public Clock {
 public:
  explicit FastClock(std::uint64_t seed) : rng_(generator(seed, 0)) {}

  std::int64_t now_ms() override { return now_.load(); }

  void sleep_ms(std::int64_t ms) override {
    std::int64_t step = ms;
    if (chance(rng_, 1)) step += uniform(rng_, 16 * kSecond, 10 * kMinute);  // the machine slept
    now_.fetch_add(step);
    ticks_.fetch_add(1);
    std::this_thread::sleep_for(50us);
  }

  std::uint64_t ticks() const { return ticks_.load(); }

 private:
  std::atomic<std::int64_t> now_{kStart};
  std::atomic<std::uint64_t> ticks_{0};
  std::mt19937_64 rng_;  // the tracker thread's alone
};

// Counts the published states by status, reading each payload as a window would.
class CountingEvents final : public EventSink {
 public:
  void emit(std::string_view, const nlohmann::ordered_json& payload) override {
    const auto& status = payload.at("status");
    std::lock_guard lock(mutex_);
    ++by_status_[status.is_null() ? "none" : status.get<std::string>()];
  }
  std::map<std::string, std::uint64_t> by_status() const {
    std::lock_guard lock(mutex_);
    return by_status_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::uint64_t> by_status_;
};

const std::vector<std::string> kPaths = {
    "C:\\Tools\\Editor.exe",           "C:\\Program Files\\Browser\\Browser.exe", "C:\\Apps\\Chat.exe",
    "C:\\Apps\\Paint.exe",             "C:\\Games\\NoIcon.exe",                   "C:\\Windows\\explorer.exe",
};

// The icon a path extracts to, so that a stored icon can be traced to its application.
std::vector<std::uint8_t> icon_for(const std::string& path) {
  if (path.empty() || path.find("NoIcon") != std::string::npos) return {};
  const std::string bytes = "png:" + path;
  return {bytes.begin(), bytes.end()};
}

// Takes a moment per executable, as reading a file would, which leaves the
// tracker and the deletions time to change the rows while app_icons extracts.
class PathIcons final : public IconSource {
 public:
  std::vector<std::uint8_t> icon_png_for_path(const std::string& path) override {
    std::this_thread::sleep_for(200us);
    return icon_for(path);
  }
};

// What the user does between two ticks: now and then switch applications,
// bring up a protected window or none, leave the machine idle, lock it or go
// full screen. Most sessions last a few to a few dozen ticks, long enough to
// be extended and to be cut by a deletion while the tracker has them open.
void script_next_sample(testing::ScriptedProbe& probe, std::mt19937_64& rng) {
  const auto roll = uniform(rng, 0, 99);
  if (roll < 10) {
    probe.set_foreground(kPaths[static_cast<std::size_t>(uniform(rng, 0, std::ssize(kPaths) - 1))]);
  } else if (roll < 12) {
    probe.set_protected_foreground();
  } else if (roll < 13) {
    probe.set_no_foreground();
  }
  static const std::uint32_t idle_values[] = {0, 30'000, 120'000, 360'000, 1'800'000};
  probe.set_idle_ms(chance(rng, 90) ? 0 : idle_values[static_cast<std::size_t>(uniform(rng, 0, 4))]);
  if (chance(rng, 2)) probe.set_locked(chance(rng, 30));
  if (chance(rng, 5)) probe.set_fullscreen(chance(rng, 50));
}

// A successful deletion: the time removed and the tracker's clock just before
// the command was issued.
struct Deletion {
  std::int64_t issued_at;
  std::int64_t from;
  std::int64_t to;
};

constexpr std::int64_t kEverythingFrom = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kEverythingTo = std::numeric_limits<std::int64_t>::max();

// Reads the file through a connection of its own, as another program would,
// and lists every broken rule; empty when the rows are sound.
class RowChecker {
 public:
  explicit RowChecker(const std::filesystem::path& file) {
    auto opened = Connection::open(file.string(), SQLITE_OPEN_READONLY);
    if (!opened) throw std::runtime_error(opened.error().message);
    db_.emplace(std::move(*opened));
    if (auto done = db_->execute_batch("PRAGMA busy_timeout = 3000"); !done) throw std::runtime_error(done.error().message);
  }

  // One snapshot of the file for all rules.
  std::vector<std::string> check(std::span<const Deletion> deletions, bool with_integrity_check) {
    std::vector<std::string> found;
    if (auto begun = db_->execute_batch("BEGIN"); !begun) return {"checker: " + begun.error().message};
    try {
      if (with_integrity_check) check_integrity(found);
      check_rows(found);
      check_deletions(deletions, found);
    } catch (const std::exception& failure) {
      found.push_back(std::string("checker: ") + failure.what());
    }
    (void)db_->execute_batch("COMMIT");
    return found;
  }

 private:
  std::int64_t count(const char* sql, std::initializer_list<std::int64_t> parameters = {}) {
    auto statement = db_->prepare_cached(sql);
    if (!statement) throw std::runtime_error(statement.error().message);
    int index = 1;
    for (std::int64_t parameter : parameters) statement->bind(index++, parameter);
    auto row = statement->step();
    if (!row) throw std::runtime_error(row.error().message);
    if (!*row) throw std::runtime_error(std::string("no result for ") + sql);
    return statement->column_int64(0);
  }

  void check_integrity(std::vector<std::string>& found) {
    auto integrity = db_->prepare("PRAGMA integrity_check");
    if (!integrity) throw std::runtime_error(integrity.error().message);
    const auto row = integrity->step();
    if (!row || !*row || integrity->column_text(0) != "ok")
      found.push_back("integrity_check: " + (row && *row ? integrity->column_text(0) : std::string("no answer")));
  }

  void check_rows(std::vector<std::string>& found) {
    static const std::pair<const char*, const char*> rules[] = {
        {"SELECT count(*) FROM pragma_foreign_key_check", "rows break a foreign key"},
        {"SELECT count(*) FROM activity_sessions WHERE application_id NOT IN (SELECT id FROM applications)",
         "sessions belong to no application"},
        {"SELECT count(*) FROM activity_sessions WHERE ended_at < started_at", "sessions end before they start"},
        {"SELECT count(*) FROM activity_sessions WHERE duration_seconds != (ended_at - started_at) / 1000",
         "sessions have a duration other than (ended_at - started_at) / 1000"},
        // The tracker closes one session before it opens the next, at the same
        // moment or later, and its clock never goes back; deletions only
        // shorten, remove or split rows.
        {"SELECT count(*) FROM (SELECT started_at, max(ended_at) OVER (ORDER BY started_at, ended_at, id "
         "ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING) AS earlier_end FROM activity_sessions) "
         "WHERE started_at < earlier_end",
         "sessions overlap an earlier one"},
        {"SELECT count(*) FROM applications WHERE icon_png IS NOT NULL AND icon_png != "
         "CAST(CASE WHEN executable_path = '' OR instr(executable_path, 'NoIcon') > 0 THEN '' "
         "ELSE 'png:' || executable_path END AS BLOB)",
         "applications carry an icon extracted for another executable"},
    };
    for (const auto& [sql, what] : rules) {
      if (const auto n = count(sql); n != 0) found.push_back(std::to_string(n) + " " + what);
    }
  }

  // A deletion issued when the tracker's clock read `issued_at` constrains
  // every row that starts before that moment. Such a row existed when the
  // deletion ran, or is a part of one that did: the tracker opens rows only at
  // the time of a tick, and its clock moves on only after the tick's writes, so
  // a row it opens after the deletion starts at `issued_at` or later. From the
  // moment the deletion has returned, a constrained row must lie outside the
  // deleted time, ending at or before `from` or starting at or after `to`, and
  // nothing may move it back in. Rows starting at `issued_at` or later are free:
  // a deleted future can legitimately be recorded again. Deleting everything is
  // the range from the smallest to the largest instant.
  void check_deletions(std::span<const Deletion> deletions, std::vector<std::string>& found) {
    for (const auto& deletion : deletions) {
      const auto n = count(
          "SELECT count(*) FROM activity_sessions WHERE started_at < ?1 AND ended_at > ?2 AND started_at < ?3",
          {deletion.issued_at, deletion.from, deletion.to});
      if (n != 0) {
        found.push_back(std::to_string(n) + " sessions cover time deleted at T" +
                        std::to_string(deletion.issued_at - kStart) + " (" + std::to_string(deletion.from - kStart) +
                        " to " + std::to_string(deletion.to - kStart) + ", relative to the start)");
      }
    }
  }

  std::optional<Connection> db_;
};

class Stress {
 public:
  explicit Stress(std::uint64_t seed)
      : seed_(seed), clock_(seed), app_(open_or_throw(data_dir()), std::make_shared<TrackerShared>()) {}

  // Four threads for `length`: the tracker, a reader and a writer of commands,
  // and a checker reading the file as another program.
  void run(std::chrono::seconds length) {
    ASSERT_TRUE(build_tray(context_));
    expect_ok("set_tracking_consent", {{"consented", true}});

    // The probe copies its hook for every sample, so the generator lives here.
    probe_.set_after_sample([this] { script_next_sample(probe_, script_rng_); });
    auto tracker = std::make_unique<Tracker>(app_, widget_, probe_, clock_, events_, [this] { sync_widget(context_); });
    auto spawned = spawn_tracker_thread(std::move(tracker));
    ASSERT_TRUE(spawned) << spawned.error().message;
    std::thread tracker_thread = std::move(*spawned);

    const auto deadline = std::chrono::steady_clock::now() + length;
    std::thread readers([&] { read_until(deadline); });
    std::thread writers([&] { write_until(deadline); });
    std::thread checker([&] { check_until(deadline); });
    readers.join();
    writers.join();
    checker.join();

    app_.tracker->stop_requested = true;
    tracker_thread.join();
  }

  // After run(): every rule once more on the final file, with every deletion.
  std::vector<std::string> final_violations() {
    RowChecker checker(data_dir() / kDatabaseFileName);
    return checker.check(all_deletions_, true);
  }

  void report() const {
    std::lock_guard lock(mutex_);
    std::ostringstream out;
    out << "stress (seed " << seed_ << "): " << clock_.ticks() << " tracker ticks; states published:";
    for (const auto& [status, count] : events_.by_status()) out << " " << status << " " << count;
    out << "; " << all_deletions_.size() << " deletions; " << checks_ << " checks while running; commands:";
    std::uint64_t total = 0;
    for (const auto& [name, count] : counts_) {
      out << " " << name << " " << count;
      total += count;
    }
    out << " (" << total << " in all)";
    std::cout << out.str() << std::endl;
  }

  const std::vector<std::string>& errors() const { return errors_; }
  const std::vector<std::string>& violations_while_running() const { return violations_; }
  std::uint64_t ticks() const { return clock_.ticks(); }
  std::uint64_t checks() const { return checks_; }
  std::uint64_t commands(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(name);
    return it == counts_.end() ? 0 : it->second;
  }

 private:
  std::filesystem::path data_dir() const { return dir_.path() / "data"; }

  static Connection open_or_throw(const std::filesystem::path& dir) {
    auto db = open_database(dir);
    if (!db) throw std::runtime_error(db.error().message);
    return std::move(*db);
  }

  CommandResult invoke(const std::string& name, const json& args) {
    auto result = dispatch_command(context_, name, args);
    std::lock_guard lock(mutex_);
    ++counts_[name];
    return result;
  }

  void expect_ok(const std::string& name, const json& args = json::object()) {
    auto result = invoke(name, args);
    if (!result) note(errors_, name + " " + args.dump() + ": " + result.error().message);
  }

  // Keeps the first few distinct texts: the checker sees a broken row again on every pass.
  void note(std::vector<std::string>& list, std::string text) {
    std::lock_guard lock(mutex_);
    if (list.size() < 20 && std::ranges::find(list, text) == list.end()) list.push_back(std::move(text));
  }

  // What the dashboard and the analytics view ask for, around the tracker's present.
  void read_until(std::chrono::steady_clock::time_point deadline) {
    auto rng = generator(seed_, 2);
    for (int round = 0; std::chrono::steady_clock::now() < deadline; ++round) {
      const std::int64_t now = clock_.now_ms();
      json days = json::array();
      for (int day = 7; day >= 0; --day) days.push_back(now + kHour - day * kDay);
      switch (round < 8 ? round : uniform(rng, 0, 7)) {
        case 0: expect_ok("day_summary", {{"from", now - 20 * kHour}, {"to", now + 2 * kHour}}); break;
        case 1: expect_ok("range_totals", {{"bounds", days}}); break;
        case 2: expect_ok("range_summary", {{"bounds", days}}); break;
        case 3: expect_ok("list_apps"); break;
        case 4: expect_ok("app_icons"); break;
        case 5: expect_ok("tracker_state"); break;
        case 6: expect_ok("get_settings"); break;
        default: expect_ok("app_info"); break;
      }
    }
  }

  // What the settings view and the tray change. Every kind runs at least once.
  void write_until(std::chrono::steady_clock::time_point deadline) {
    auto rng = generator(seed_, 3);
    static const int weights[] = {60, 1, 30, 16, 16, 8, 20, 10, 10, 6, 6};
    std::discrete_distribution<int> pick(std::begin(weights), std::end(weights));
    for (int round = 0; std::chrono::steady_clock::now() < deadline; ++round) {
      const std::int64_t id = uniform(rng, 1, std::ssize(kPaths) + 2);
      switch (round < std::ssize(weights) ? round : pick(rng)) {
        case 0: delete_range(rng); break;
        case 1: delete_all_data(); break;
        case 2: expect_ok("set_app_excluded", {{"id", id}, {"excluded", chance(rng, 40)}}); break;
        case 3: expect_ok("set_app_category", {{"id", id}, {"category", "Design"}}); break;
        case 4: expect_ok("set_idle_threshold", {{"minutes", uniform(rng, 1, 10)}}); break;
        case 5: expect_ok("set_theme", {{"theme", chance(rng, 50) ? "dark" : "light"}}); break;
        case 6: expect_ok("set_tracking_paused", {{"paused", chance(rng, 25)}}); break;
        case 7: expect_ok("set_tracking_consent", {{"consented", !chance(rng, 15)}}); break;
        case 8: expect_ok("set_widget_enabled", {{"enabled", chance(rng, 60)}}); break;
        case 9: expect_ok("save_widget_position", {{"x", uniform(rng, -100, 1800)}, {"y", uniform(rng, 0, 1000)}}); break;
        default: {
          // The widget window comes and goes with the tracker's full-screen hook.
          auto result = invoke("set_widget_expanded", {{"expanded", chance(rng, 50)}});
          if (!result && result.error().message != "widget not open")
            note(errors_, "set_widget_expanded: " + result.error().message);
          break;
        }
      }
    }
  }

  // Ranges with an edge in the last seconds, in the recent past, over the
  // whole simulated day and in the future, so that they cut, split and remove
  // the row the tracker has open as well as closed ones.
  void delete_range(std::mt19937_64& rng) {
    const std::int64_t issued_at = clock_.now_ms();
    std::int64_t from = 0;
    std::int64_t to = 0;
    const auto kind = uniform(rng, 0, 99);
    if (kind < 50) {
      from = issued_at - uniform(rng, 1, 20 * kSecond);
      to = from + uniform(rng, 1, 40 * kSecond);
    } else if (kind < 75) {
      from = issued_at - uniform(rng, kMinute, 2 * kHour);
      to = from + uniform(rng, kSecond, 30 * kMinute);
    } else if (kind < 80) {
      from = issued_at - 12 * kHour;
      to = issued_at + 12 * kHour;
    } else {
      from = issued_at + uniform(rng, 1, kHour);
      to = from + uniform(rng, 1, kHour);
    }
    auto result = invoke("delete_range", {{"from", from}, {"to", to}});
    if (!result) return note(errors_, "delete_range: " + result.error().message);
    std::lock_guard lock(mutex_);
    all_deletions_.push_back({issued_at, from, to});
    since_wipe_.push_back({issued_at, from, to});
  }

  void delete_all_data() {
    const std::int64_t issued_at = clock_.now_ms();
    auto result = invoke("delete_all_data", json::object());
    if (!result) return note(errors_, "delete_all_data: " + result.error().message);
    std::lock_guard lock(mutex_);
    all_deletions_.push_back({issued_at, kEverythingFrom, kEverythingTo});
    // Rows older than this are gone for good, which the wipe's own rule checks;
    // the earlier deletions constrain nothing else.
    since_wipe_ = {all_deletions_.back()};
  }

  // The rules hold at every moment, not only at the end: a row written back
  // into deleted time may be deleted again before the run ends.
  void check_until(std::chrono::steady_clock::time_point deadline) {
    RowChecker checker(data_dir() / kDatabaseFileName);
    while (std::chrono::steady_clock::now() < deadline) {
      std::vector<Deletion> deletions;
      {
        std::lock_guard lock(mutex_);
        deletions = since_wipe_;
      }
      for (auto& violation : checker.check(deletions, false)) note(violations_, std::move(violation));
      ++checks_;
      std::this_thread::sleep_for(1ms);
    }
  }

  std::uint64_t seed_;
  testing::TempDir dir_;
  testing::FakeDesktop desktop_{dir_.path() / "data"};
  testing::ScriptedProbe probe_;
  FastClock clock_;
  std::mt19937_64 script_rng_{generator(seed_, 1)};  // the tracker thread's alone
  CountingEvents events_;
  PathIcons icons_;
  AppState app_;
  WidgetState widget_;
  AppContext context_{desktop_, app_, widget_, icons_, {}, clock_};

  mutable std::mutex mutex_;
  std::map<std::string, std::uint64_t> counts_;
  std::vector<Deletion> all_deletions_;
  std::vector<Deletion> since_wipe_;
  std::vector<std::string> errors_;
  std::vector<std::string> violations_;
  std::atomic<std::uint64_t> checks_{0};
};

TEST(Stress, TrackerAndCommandsTogetherKeepEveryRowSoundAndDeletedTimeDeleted) {
  const std::uint64_t seed = testing::seed_for_run();
  Stress stress(seed);
  stress.run(run_time());
  stress.report();

  EXPECT_EQ(stress.errors(), std::vector<std::string>{}) << "seed " << seed;
  EXPECT_EQ(stress.violations_while_running(), std::vector<std::string>{}) << "seed " << seed;
  EXPECT_EQ(stress.final_violations(), std::vector<std::string>{}) << "seed " << seed;
  // A run that hardly ticked, deleted or looked proves nothing.
  EXPECT_GT(stress.ticks(), 100u);
  EXPECT_GT(stress.commands("delete_range"), 0u);
  EXPECT_GT(stress.commands("delete_all_data"), 0u);
  EXPECT_GT(stress.checks(), 0u);
}

}  // namespace
}  // namespace hourloom::stress_test
