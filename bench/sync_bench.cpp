// Several computers in one sync folder: the size of a year's files, importing
// ten computers with a year each, and the "All computers" month against this
// computer's. See bench/README.md.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "checked.hpp"
#include "core/utf8_path.hpp"
#include "core/guarded.hpp"
#include "core/stats/all_computers.hpp"
#include "core/sync/imported.hpp"
#include "core/stats/range_summary.hpp"
#include "core/storage/settings.hpp"
#include "core/sync/sync_run.hpp"
#include "headless/demo_data.hpp"
#include "headless/temp_dir.hpp"

namespace {

using hourloom::Connection;
using hourloom::Guarded;
namespace fs = std::filesystem;

constexpr auto kLastDay = std::chrono::year{2025} / 6 / 30;
constexpr int kDays = 365;
constexpr int kComputers = 10;

// A computer with a year of heavy use, its sync folder set to `folder`.
std::unique_ptr<Guarded<Connection>> year_computer(const fs::path& data, const fs::path& folder, std::uint64_t seed) {
  auto db = checked(hourloom::open_database(data));
  checked(hourloom::testing::generate_demo_data(
      db, {.last_day = kLastDay, .days = kDays, .sessions_per_day = hourloom::testing::kHeavySessionsPerDay,
           .applications = 150, .seed = seed}));
  checked(hourloom::set_setting(db, hourloom::setting_keys::kSyncFolder, hourloom::utf8_from_path(folder)));
  checked(hourloom::set_setting(db, hourloom::setting_keys::kDeviceName, "Computer " + std::to_string(seed)));
  return std::make_unique<Guarded<Connection>>(std::move(db));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  const hourloom::testing::TempDir root;
  const fs::path folder = root.path() / "folder";
  fs::create_directories(folder);
  std::vector<std::unique_ptr<hourloom::testing::TempDir>> dirs;
  for (int i = 0; i <= kComputers; ++i) {
    dirs.push_back(std::make_unique<hourloom::testing::TempDir>());
    auto computer = year_computer(dirs.back()->path(), folder, static_cast<std::uint64_t>(i + 1));
    const auto report = checked(hourloom::sync_once(*computer, dirs.back()->path(), 1, i > 0));
    if (i == 1) {
      const auto db_bytes = fs::file_size(dirs.back()->path() / hourloom::kDatabaseFileName);
      // Its head and its month files (twelve, July to June).
      std::uintmax_t file_bytes = 0;
      for (const auto& entry : fs::directory_iterator(folder / hourloom::kSyncSubfolder))
        if (entry.path().filename().string().starts_with(report.computer.identity)) file_bytes += entry.file_size();
      std::printf("a year of heavy use: hourloom.db %.1f MB, its sync files %.1f MB\n", static_cast<double>(db_bytes) / 1e6,
                  static_cast<double>(file_bytes) / 1e6);
    }
  }
  // Computer 0 reads the other ten; each round is timed as the first import of all of them.
  auto reader = year_computer(root.path() / "reader", folder, 99);
  // The processor time beside the wall time: on a shared machine the wall time mostly measures the others.
  const auto started = std::chrono::steady_clock::now();
  const std::clock_t cpu_started = std::clock();
  const auto report = checked(hourloom::sync_once(*reader, root.path() / "reader", 2, false));
  const double cpu = static_cast<double>(std::clock() - cpu_started) / CLOCKS_PER_SEC;
  const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("importing %zu computers with a year each: %.2f s (processor time %.2f s)\n", report.computers.size(),
              elapsed, cpu);

  auto guard = reader->lock();
  Connection& db = **guard;
  const auto all = checked(hourloom::load_all_computers(db, "reader"));
  const std::vector<std::int64_t> bounds = hourloom::testing::local_day_bounds(kLastDay, 30);

  benchmark::RegisterBenchmark("range_summary/30/this", [&](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(checked(hourloom::summarize_range(db, bounds)));
  });
  benchmark::RegisterBenchmark("range_summary/30/all_11_computers", [&](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(checked(hourloom::summarize_range_all(db, all, bounds)));
  });
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
