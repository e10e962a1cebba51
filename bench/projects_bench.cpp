// Projects over one year of heavy use: the per-project totals of 30 days
// against the bare read of the same sessions, and giving a stretch of a busy
// day to a project. See bench/README.md.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/stats/project_totals.hpp"
#include "core/storage/projects.hpp"
#include "core/storage/sessions.hpp"
#include "headless/demo_data.hpp"
#include "headless/temp_dir.hpp"
#include "read_floor.hpp"
#include "recording_reporter.hpp"

namespace {

using hourloom::Connection;

constexpr auto kLastDay = std::chrono::year{2025} / 6 / 30;
constexpr int kDays = 365;

// The window query over one window, reading its columns and nothing more.
std::int64_t bare_window(Connection& db, std::int64_t from, std::int64_t to) {
  std::int64_t sum = 0;
  hourloom::SessionWindowScan scan(db);
  auto done = scan.for_each(from, to, [&](const hourloom::ClippedSession& s) { sum += s.application_id + s.end_ms - s.start_ms; });
  if (!done) throw std::runtime_error(done.error().message);
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  const hourloom::testing::TempDir dir;
  auto opened = hourloom::open_database(dir.path());
  check(opened);
  Connection& db = *opened;
  const auto stats = hourloom::testing::generate_demo_data(
      db, {.last_day = kLastDay, .days = kDays, .sessions_per_day = hourloom::testing::kHeavySessionsPerDay,
           .applications = 150, .seed = 1});
  check(stats);
  // Eight projects; three sessions in four have one, as a freelancer's year would.
  for (int i = 0; i < 8; ++i) check(hourloom::create_project(db, "Client " + std::to_string(i), "#336699", 0));
  check(db.execute_batch("UPDATE activity_sessions SET project_id = 1 + id % 8 WHERE id % 4 != 0"));
  std::printf("demo data: %lld sessions over %d days, 3 in 4 with a project\n",
              static_cast<long long>(stats->sessions_added), kDays);

  const auto bounds = hourloom::testing::local_day_bounds(kLastDay, 30);
  const std::int64_t month_from = bounds.front();
  const std::int64_t month_to = bounds.back();
  const std::int64_t busy_day = bounds[bounds.size() - 6];  // a Wednesday

  benchmark::RegisterBenchmark("project_totals/30", [&](benchmark::State& state) {
    for (auto _ : state) {
      auto totals = hourloom::project_totals(db, month_from, month_to);
      check(totals);
      benchmark::DoNotOptimize(totals);
    }
  });
  benchmark::RegisterBenchmark("bare/30", [&](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(bare_window(db, month_from, month_to));
  });
  // Two hours of the working day, given to a project and back, so every iteration splits and changes rows.
  benchmark::RegisterBenchmark("assign_project/busy_day", [&](benchmark::State& state) {
    const std::int64_t from = busy_day + 10 * 3'600'000 + 123'457;
    const std::int64_t to = from + 2 * 3'600'000;
    bool give = true;
    for (auto _ : state) {
      auto changed = hourloom::assign_project(db, from, to, give ? std::optional<std::int64_t>(2) : std::nullopt);
      check(changed);
      give = !give;
    }
  });

  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (reporter.time("bare/30") > 0) {
    std::printf("project_totals/30 %10.3f ms CPU vs bare/30 %10.3f ms  ratio %.3f\n",
                reporter.time("project_totals/30") / 1e6, reporter.time("bare/30") / 1e6,
                reporter.time("project_totals/30") / reporter.time("bare/30"));
  }
  std::printf("assign_project/busy_day %10.3f ms CPU (target: under 10 ms)\n", reporter.time("assign_project/busy_day") / 1e6);
  return 0;
}
