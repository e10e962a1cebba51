// Power cuts while the tracker and the commands write.
//
// The database sits on a simulated disk that remembers every write since the
// last sync of each file. At random moments of a run (before a write, a
// truncation or a sync) the test takes the files a reboot would find after a
// power cut there: the unsynced writes all lost, or all kept but the last one
// torn to some of its sectors, or each kept or lost with the last one torn.
// Each such image is opened the way the program opens its file (pragmas,
// migration, duration repair) and must:
//   - pass integrity_check and foreign_key_check;
//   - keep every stored duration equal to (ended_at - started_at) / 1000;
//   - hold exactly the rows of one committed state, no older than the last
//     sync: nothing half-written, nothing committed before the sync lost,
//     nothing deleted back.
//
// The bound: the connection runs journal_mode=WAL with synchronous=NORMAL,
// so a commit only appends to the WAL, which SQLite syncs at a checkpoint (when
// it passes 1000 pages, about 4 MB). On top of that the tracker makes what was
// committed durable about once a minute while anything is committed. A power
// cut can take back only transactions committed within that interval (plus
// one tick) of use, whole, never part of one and never anything older; time
// the machine spent asleep does not count, since nothing runs then. Every cut
// checks it; the test prints the largest loss it saw, in commits and in
// tracked time.
//
// 1,000 cut points per run (fewer under the sanitizers), 20,000 with
// HOURLOOM_TEST_LONG=1; HOURLOOM_POWER_CUTS sets any other number.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "core/storage/database.hpp"
#include "program.hpp"
#include "simulated_disk.hpp"
#include "headless/demo_data.hpp"
#include "headless/temp_dir.hpp"
#include "headless/test_run.hpp"
#include "verify.hpp"

namespace hourloom::reliability {
namespace {

using nlohmann::json;
using CutModel = SimulatedDisk::CutModel;

// Noon UTC on a Monday; the demo data's last day ends just before.
constexpr std::int64_t kStart = 1'704'715'200'000;  // 2024-01-08T12:00:00Z
constexpr std::chrono::year_month_day kLastDemoDay{std::chrono::year{2024}, std::chrono::January, std::chrono::day{7}};
constexpr int kStepsPerRun = 1500;
// SQLite's own automatic checkpoint, which the test's commit hook takes over.
constexpr int kAutoCheckpointFrames = 1000;

std::int64_t cut_points_wanted() {
  if (const char* given = std::getenv("HOURLOOM_POWER_CUTS"); given != nullptr && *given != '\0')
    return std::strtoll(given, nullptr, 10);
  if (testing::long_run()) return 20'000;
  return sanitized_build() ? 200 : 1000;
}

std::int64_t uniform(std::mt19937_64& rng, std::int64_t low, std::int64_t high) {
  return std::uniform_int_distribution<std::int64_t>(low, high)(rng);
}
bool chance(std::mt19937_64& rng, int percent) { return uniform(rng, 0, 99) < percent; }

struct Totals {
  std::int64_t cuts = 0;
  std::int64_t cuts_by_model[3] = {};
  std::int64_t commits = 0;
  std::int64_t syncs = 0;
  std::int64_t lost_commits_max = 0;
  std::int64_t lost_awake_ms_max = 0;
  std::int64_t images_with_loss = 0;
  std::vector<std::string> failures;
};

// An image taken at a cut, checked once the step that made it has finished.
struct Cut {
  SimulatedDisk::Image image;
  std::size_t durable;  // the last commit a sync made durable
  std::size_t latest;   // the last commit finished before the cut
  std::int64_t awake_ms;
  std::string where;
};

class PowerCutRun {
 public:
  PowerCutRun(SimulatedDisk& disk, std::uint64_t seed, std::int64_t cuts_wanted, Totals& totals)
      : disk_(disk), rng_(seed), seed_(seed), totals_(totals) {
    seed_database();
    disk_.watch(data_dir().string());
    program_.emplace(data_dir(), open_or_throw(data_dir(), kSimulatedDiskVfs), kStart);
    program_->with_db([&](Connection& db) {
      sqlite3_wal_hook(db.handle(), &PowerCutRun::on_commit, this);
      commits_.push_back({content_fingerprint(db.handle()), awake_ms_});
      return 0;
    });
    // About the wanted number of cuts over the run's disk operations (some 3 to 4 per step).
    cut_percent_ = std::clamp<double>(100.0 * static_cast<double>(cuts_wanted) / (kStepsPerRun * 3.3), 0.05, 50.0);
    disk_.before_op = [this](const SimulatedDisk::PendingOp& op) { maybe_cut(op); };
    disk_.on_synced = [this](const std::string&) {
      durable_ = commits_.size() - 1;
      ++totals_.syncs;
    };
  }

  ~PowerCutRun() {
    disk_.before_op = nullptr;
    disk_.on_synced = nullptr;
    program_.reset();
    disk_.forget();
  }

  void run() {
    for (int step = 0; step < kStepsPerRun; ++step) {
      take_step(step);
      check_cuts();
    }
    totals_.commits += static_cast<std::int64_t>(commits_.size()) - 1;
  }

 private:
  std::filesystem::path data_dir() const { return dir_.path() / "data"; }
  std::filesystem::path image_dir() const { return dir_.path() / "image"; }

  // A week of use written by the default disk, with a few rows whose durations
  // an older version left wrong: the repair at open fixes them in the WAL,
  // which a cut before the first checkpoint takes back.
  void seed_database() {
    auto db = open_or_throw(data_dir(), kSimulatedDiskVfs);
    testing::DemoDataOptions demo;
    demo.last_day = kLastDemoDay;
    demo.days = 7;
    demo.sessions_per_day = testing::kLightSessionsPerDay;
    demo.applications = 12;
    demo.seed = seed_;
    demo.not_after_ms = kStart - kHour;
    if (auto seeded = testing::generate_demo_data(db, demo); !seeded)
      throw std::runtime_error("demo data: " + seeded.error().message);
    if (auto done = db.execute_batch("UPDATE activity_sessions SET duration_seconds = duration_seconds + 7 WHERE id % 40 = 0");
        !done)
      throw std::runtime_error(done.error().message);
  }

  static int on_commit(void* context, sqlite3* db, const char* name, int frames) {
    auto* run = static_cast<PowerCutRun*>(context);
    run->commits_.push_back({content_fingerprint(db), run->awake_ms_});
    // What SQLite's default hook does, which this one replaces.
    if (frames >= kAutoCheckpointFrames) sqlite3_wal_checkpoint(db, name);
    return SQLITE_OK;
  }

  void maybe_cut(const SimulatedDisk::PendingOp& op) {
    if (std::uniform_real_distribution<double>(0, 100)(rng_) >= cut_percent_) return;
    const auto model = static_cast<CutModel>(uniform(rng_, 0, 2));
    ++totals_.cuts_by_model[static_cast<int>(model)];
    std::ostringstream where;
    static const char* kKinds[] = {"write", "truncate", "sync"};
    static const char* kModels[] = {"drop_unsynced", "tear_pending", "scatter"};
    where << kModels[static_cast<int>(model)] << " before a " << kKinds[static_cast<int>(op.kind)] << " of " << op.file
          << " at " << op.offset << " (" << op.size << " bytes), step " << step_ << ", commit " << commits_.size() - 1;
    pending_.push_back({disk_.cut_image(op, model, rng_), durable_, commits_.size() - 1, awake_ms_, where.str()});
  }

  void check_cuts() {
    for (auto& cut : pending_) check_cut(cut);
    pending_.clear();
  }

  void check_cut(const Cut& cut) {
    ++totals_.cuts;
    try {
      check_image(cut);
    } catch (const std::exception& e) {
      note_failure(cut, e.what());
    }
  }

  void note_failure(const Cut& cut, const std::string& what) {
    if (totals_.failures.size() < 10) totals_.failures.push_back("seed " + std::to_string(seed_) + ", " + cut.where + ": " + what);
  }

  void check_image(const Cut& cut) {
    std::filesystem::remove_all(image_dir());
    std::filesystem::create_directories(image_dir());
    for (const auto& [name, bytes] : cut.image) {
      std::ofstream out(image_dir() / name, std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const auto fail = [&](const std::string& what) { note_failure(cut, what); };

    auto image = open_database(image_dir(), kSimulatedDiskVfs);
    if (!image) return fail("the program cannot open the file: " + image.error().message);
    if (auto report = integrity_report(*image); report != "ok") fail("integrity_check: " + report);
    if (auto dangling = foreign_key_violations(*image); dangling != 0)
      fail("foreign_key_check: " + std::to_string(dangling) + " dangling references");
    if (auto wrong = wrong_durations(*image); wrong != 0) fail(std::to_string(wrong) + " rows with a wrong duration");

    // The cut may fall after the last frame of a commit whose hook has not run yet.
    const std::size_t newest = std::min(cut.latest + 1, commits_.size() - 1);
    const std::uint64_t found = content_fingerprint(image->handle());
    std::optional<std::size_t> match;
    for (std::size_t j = newest + 1; j-- > cut.durable;) {
      if (commits_[j].fingerprint == found) {
        match = j;
        break;
      }
    }
    if (!match) {
      std::string older;
      for (std::size_t j = 0; j < cut.durable; ++j)
        if (commits_[j].fingerprint == found) older = " (it is commit " + std::to_string(j) + ", from before the sync)";
      return fail("the rows match no commit from " + std::to_string(cut.durable) + " (the last synced) to " +
                  std::to_string(newest) + older);
    }
    if (*match < cut.latest) {
      ++totals_.images_with_loss;
      totals_.lost_commits_max = std::max<std::int64_t>(totals_.lost_commits_max, static_cast<std::int64_t>(cut.latest - *match));
      const std::int64_t oldest_lost = cut.awake_ms - commits_[*match + 1].awake_ms;
      totals_.lost_awake_ms_max = std::max(totals_.lost_awake_ms_max, oldest_lost);
      if (oldest_lost > kDurabilityIntervalMs + kTickPeriodMs)
        fail("lost commit " + std::to_string(*match + 1) + ", made " + std::to_string(oldest_lost) + " ms of use before the cut");
    }
  }

  // One thing the user or the desktop does: a stretch of tracked seconds, a
  // sleep of the machine, or a command from the pages.
  void take_step(int step) {
    step_ = step;
    Program& p = *program_;
    const auto roll = uniform(rng_, 0, 99);
    if (roll < 70) {
      if (chance(rng_, 30)) p.probe.set_foreground(kPaths[static_cast<std::size_t>(uniform(rng_, 0, std::ssize(kPaths) - 1))]);
      if (chance(rng_, 2)) p.probe.set_protected_foreground();
      p.probe.set_idle_ms(chance(rng_, 8) ? static_cast<std::uint32_t>(uniform(rng_, 6, 30) * kMinute) : 0);
      p.probe.set_locked(chance(rng_, 4));
      for (std::int64_t ticks = uniform(rng_, 1, 90); ticks > 0; --ticks) {
        p.clock.advance(kSecond);
        awake_ms_ += kSecond;
        p.tracker->tick();
      }
    } else if (roll < 73) {
      // Asleep: the clock runs on, the program does not.
      p.clock.advance(uniform(rng_, 20 * kSecond, 3 * kHour));
      awake_ms_ += kSecond;
      p.tracker->tick();
    } else if (roll < 84) {
      const std::int64_t now = p.clock.now_ms();
      const std::int64_t from = chance(rng_, 50) ? now - uniform(rng_, 0, 10 * kMinute) : now - uniform(rng_, kHour, 8 * kDay);
      expect_ok("delete_range", {{"from", from}, {"to", from + uniform(rng_, kSecond, 6 * kHour)}});
    } else if (roll < 85) {
      expect_ok("delete_all_data");
    } else if (roll < 90) {
      expect_ok("set_app_excluded", {{"id", uniform(rng_, 1, 14)}, {"excluded", chance(rng_, 30)}});
    } else if (roll < 93) {
      expect_ok("set_idle_threshold", {{"minutes", uniform(rng_, 1, 30)}});
    } else if (roll < 96) {
      expect_ok("set_theme", {{"theme", chance(rng_, 50) ? "dark" : "light"}});
    } else if (roll < 98) {
      expect_ok("set_tracking_paused", {{"paused", chance(rng_, 30)}});
    } else {
      expect_ok("set_app_category", {{"id", uniform(rng_, 1, 14)}, {"category", "Design"}});
    }
  }

  void expect_ok(const std::string& name, const json& args = json::object()) {
    auto result = program_->invoke(name, args);
    if (!result && totals_.failures.size() < 10)
      totals_.failures.push_back("seed " + std::to_string(seed_) + ": " + name + " " + args.dump() + ": " +
                                 result.error().message);
  }

  struct Commit {
    std::uint64_t fingerprint;
    std::int64_t awake_ms;
  };

  SimulatedDisk& disk_;
  std::mt19937_64 rng_;
  std::uint64_t seed_;
  Totals& totals_;
  testing::TempDir dir_;
  std::optional<Program> program_;
  std::vector<Commit> commits_;  // [0] is the state at open
  std::int64_t awake_ms_ = 0;    // the clock without the time spent asleep
  std::size_t durable_ = 0;
  std::vector<Cut> pending_;
  double cut_percent_ = 1;
  int step_ = 0;
};

TEST(PowerLoss, EveryCutLeavesASoundFileHoldingOneCommittedStateAtMostAMinuteOfUseOld) {
  const std::uint64_t seed = testing::seed_for_run();
  const std::int64_t wanted = cut_points_wanted();
  SimulatedDisk disk;
  Totals totals;
  const auto started = std::chrono::steady_clock::now();
  int runs = 0;
  for (; totals.cuts < wanted && totals.failures.empty(); ++runs) {
    PowerCutRun run(disk, seed + static_cast<std::uint64_t>(runs), std::min<std::int64_t>(wanted - totals.cuts, 250), totals);
    run.run();
  }
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  std::cout << "power loss (seed " << seed << "): " << totals.cuts << " cut points in " << runs << " runs, "
            << seconds << " s; by model: drop_unsynced " << totals.cuts_by_model[0] << ", tear_pending "
            << totals.cuts_by_model[1] << ", scatter " << totals.cuts_by_model[2] << "; " << totals.commits
            << " commits, " << totals.syncs << " syncs; " << totals.images_with_loss
            << " images lost commits, at most " << totals.lost_commits_max << " commits or "
            << totals.lost_awake_ms_max / kSecond << " s of use" << std::endl;
  EXPECT_EQ(totals.failures, std::vector<std::string>{}) << "seed " << seed;
  EXPECT_GE(totals.cuts, wanted);
  // A run that never synced or never lost anything proves little about either side of the bound.
  EXPECT_GT(totals.syncs, 0);
  EXPECT_GT(totals.images_with_loss, 0);
}

// The rhythm of the durability step on a fresh file: a WAL sync about once a
// minute while the tracker records, one more for the write that ends a session
// or for a command's commit, none while nothing is committed, one at exit.
TEST(Durability, AWalSyncAMinuteWhileAnythingIsCommittedAndNoneOtherwise) {
  SimulatedDisk disk;
  testing::TempDir dir;
  const auto data = dir.path() / "data";
  disk.watch(data.string());
  std::vector<std::string> synced;  // outlives the program, whose close syncs too
  Program p(data, open_or_throw(data, kSimulatedDiskVfs), kStart);
  disk.on_synced = [&](const std::string& file) { synced.push_back(file); };
  const auto syncs_over = [&](int seconds) {
    const auto before = synced.size();
    for (int i = 0; i < seconds; ++i) {
      p.clock.advance(kSecond);
      p.tracker->tick();
    }
    return static_cast<std::int64_t>(synced.size() - before);
  };

  p.probe.set_foreground(kPaths[0]);
  EXPECT_EQ(syncs_over(600), 10) << "ten minutes in one application";
  p.probe.set_idle_ms(static_cast<std::uint32_t>(10 * kMinute));
  EXPECT_EQ(syncs_over(600), 1) << "ten idle minutes: only the session's end";
  p.probe.set_idle_ms(0);
  p.state.tracker->paused = true;
  EXPECT_EQ(syncs_over(600), 0) << "ten paused minutes";
  ASSERT_TRUE(p.invoke("set_theme", {{"theme", "dark"}}));
  EXPECT_EQ(syncs_over(60), 1) << "a command's commit while paused";
  EXPECT_EQ(syncs_over(600), 0);
  p.state.tracker->paused = false;
  EXPECT_EQ(syncs_over(90), 2) << "a minute and a half in one application";

  const auto before_exit = synced.size();
  p.state.tracker->stop_requested = true;
  p.clock.advance(kSecond);
  EXPECT_FALSE(p.tracker->tick());
  EXPECT_EQ(synced.size() - before_exit, 1u) << "the final tick's close";
  for (const auto& file : synced) EXPECT_EQ(file, "hourloom.db-wal");
}

}  // namespace
}  // namespace hourloom::reliability
