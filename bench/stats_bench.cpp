// Statistics over one year of heavy use, against the bare cost of the window
// queries they are built on. See bench/README.md.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/stats/day_summary.hpp"
#include "core/stats/range_summary.hpp"
#include "core/stats/window_totals.hpp"
#include "core/storage/sessions.hpp"
#include "headless/demo_data.hpp"
#include "headless/temp_dir.hpp"
#include "read_floor.hpp"
#include "recording_reporter.hpp"

namespace {

using hourloom::Connection;

constexpr auto kLastDay = std::chrono::year{2025} / 6 / 30;
constexpr int kDays = 365;

// Builds the history that the benchmarks read and prints how long that took. The clock starts
// after the database is open, so the printed time covers generation alone. A failed open is thrown
// with its message, and `check` runs before the counts in `stats` are read.
Connection open_year(const hourloom::testing::TempDir& dir) {
  auto db = hourloom::open_database(dir.path());
  if (!db) throw std::runtime_error(db.error().message);
  const auto started = std::chrono::steady_clock::now();
  const auto stats = hourloom::testing::generate_demo_data(
      *db, {.last_day = kLastDay, .days = kDays, .sessions_per_day = hourloom::testing::kHeavySessionsPerDay,
            .applications = 150, .seed = 1});
  check(stats);
  const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("demo data: %lld sessions, %lld applications over %d days, generated in %.2f s\n",
              static_cast<long long>(stats->sessions_added), static_cast<long long>(stats->applications_added), kDays,
              elapsed);
  // `*db` names an object inside the result, which a plain return would try to copy, so the move
  // is spelled out.
  return std::move(*db);
}

// Shows which indexes SQLite picks for a query, so a slow run can be told apart from a changed
// plan. The statement is only explained, with no values bound to it, and column 3 of each row
// holds the readable step.
void print_query_plan(Connection& db, const char* label, const char* sql) {
  auto plan = db.prepare((std::string("EXPLAIN QUERY PLAN ") + sql).c_str());
  check(plan);
  while (plan->step().value()) std::printf("%s plan: %s\n", label, plan->column_text(3).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Google Benchmark takes its own flags out of `argv` first; whatever is left counts as
  // unrecognized and ends the run before the costly year is generated.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // Declared before `db`, so the connection is closed before the directory object is destroyed.
  const hourloom::testing::TempDir dir;
  Connection db = open_year(dir);
  print_query_plan(db, "window query", hourloom::kSessionsInWindow);
  print_query_plan(db, "lower bound", hourloom::kEarliestStartAcross);

  // Neighbouring windows share a bound, so n windows need n + 1 bounds. The 399 days reach 34
  // further back than the 365 days of demo data.
  const std::vector<std::int64_t> all = hourloom::testing::local_day_bounds(kLastDay, 399);  // 400 bounds
  const std::span<const std::int64_t> bounds(all);
  // The newest `windows` days: `last(7)` gives 8 bounds, that is 7 windows.
  auto last = [&](std::size_t windows) { return bounds.last(windows + 1); };
  const auto one_day = bounds.subspan(bounds.size() - 6, 2);  // a Wednesday
  // Half a year back: the lower bound of a lone window costs most in the middle of the history.
  const auto mid_year_day = bounds.subspan(bounds.size() - 183, 2);

  // Registering only stores the lambda; it runs later inside `RunSpecifiedBenchmarks`. What it
  // captures by reference, here `db` and the bounds, must therefore stay alive and unchanged until
  // then.
  benchmark::RegisterBenchmark("day_summary", [&](benchmark::State& state) {
    for (auto _ : state) {
      auto summary = hourloom::day_summary(db, one_day[0], one_day[1]);
      check(summary);
      benchmark::DoNotOptimize(summary);
    }
  });
  benchmark::RegisterBenchmark("day_summary/mid_year", [&](benchmark::State& state) {
    for (auto _ : state) {
      auto summary = hourloom::day_summary(db, mid_year_day[0], mid_year_day[1]);
      check(summary);
      benchmark::DoNotOptimize(summary);
    }
  });
  // `windows` is captured by value in the lambda below, because the loop variable is gone by the
  // time the benchmark runs.
  for (const std::size_t windows : {7UZ, 30UZ, 92UZ}) {
    benchmark::RegisterBenchmark(("summarize_range/" + std::to_string(windows)).c_str(),
                                 [&, windows](benchmark::State& state) {
                                   for (auto _ : state) {
                                     auto summary = hourloom::summarize_range(db, last(windows));
                                     check(summary);
                                     benchmark::DoNotOptimize(summary);
                                   }
                                 });
  }
  // Analytics › Year: one call for the last twelve months' days.
  benchmark::RegisterBenchmark("window_totals/365", [&](benchmark::State& state) {
    for (auto _ : state) {
      auto totals = hourloom::window_totals(db, last(365));
      check(totals);
      benchmark::DoNotOptimize(totals);
    }
  });
  benchmark::RegisterBenchmark("window_totals/399", [&](benchmark::State& state) {
    for (auto _ : state) {
      auto totals = hourloom::window_totals(db, bounds);
      check(totals);
      benchmark::DoNotOptimize(totals);
    }
  });
  for (const std::size_t windows : {1UZ, 7UZ, 30UZ, 92UZ, 365UZ, 399UZ}) {
    benchmark::RegisterBenchmark(("bare/" + std::to_string(windows)).c_str(), [&, windows](benchmark::State& state) {
      // A single window uses `one_day` and not `last(1)`, so that `bare/1` reads the same day as
      // `day_summary` and their ratio compares equal work.
      const auto span = windows == 1 ? one_day : last(windows);
      for (auto _ : state) benchmark::DoNotOptimize(bare_windows(db, span));
    });
  }

  // The computation alone, on rows already collected: what the statistics add per row.
  std::vector<std::vector<hourloom::ClippedSession>> collected;
  const auto month = last(30);
  // 31 bounds make 30 windows, so the loop stops one short of the end. `collected[k]` holds the
  // rows between `month[k]` and `month[k + 1]`, a pairing the benchmark below relies on.
  for (std::size_t k = 0; k + 1 < month.size(); ++k) {
    auto sessions = hourloom::sessions_in_window(db, month[k], month[k + 1]);
    check(sessions);
    collected.push_back(std::move(*sessions));
  }
  // Loaded once, outside the timed loop, so that no database read enters the computation's time.
  const auto index = hourloom::load_app_index(db);
  check(index);
  benchmark::RegisterBenchmark("computation_only/30", [&](benchmark::State& state) {
    std::int64_t rows = 0;
    for (auto _ : state) {
      // `finish` consumes the range builder, so each iteration makes a new one. The window builder
      // is reused instead: `restart` gives it the next day's bounds before that day's sessions are
      // added.
      hourloom::RangeSummaryBuilder range;
      auto window = hourloom::DaySummaryBuilder::totals_only(*index);
      for (std::size_t k = 0; k < collected.size(); ++k) {
        window.restart(month[k], month[k + 1]);
        for (const auto& session : collected[k]) window.add(session);
        range.add(window);
        rows += static_cast<std::int64_t>(collected[k].size());
      }
      auto summary = std::move(range).finish();
      benchmark::DoNotOptimize(summary);
    }
    // `rows` adds up over all iterations, which is what the library expects for its items per
    // second figure.
    state.SetItemsProcessed(rows);
  });

  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // Each statistic is paired with the bare query over the same number of windows. The names must
  // match the registered ones exactly, as they are the keys for looking up times.
  const std::pair<const char*, const char*> ratios[] = {
      {"day_summary", "bare/1"},
      {"summarize_range/7", "bare/7"},
      {"summarize_range/30", "bare/30"},
      {"summarize_range/92", "bare/92"},
      {"window_totals/365", "bare/365"},
      {"window_totals/399", "bare/399"},
      {"computation_only/30", "bare/30"},
  };
  for (const auto& [name, bare] : ratios) {
    // Both times must be above zero, which also keeps the division valid. Times are divided by 1e6
    // to print milliseconds: 3,000,000 against 2,500,000 prints 3.000 ms, 2.500 ms and ratio
    // 1.200.
    if (reporter.time(name) > 0 && reporter.time(bare) > 0) {
      std::printf("%-20s %10.3f ms CPU  vs %-9s %10.3f ms  ratio %.3f\n", name, reporter.time(name) / 1e6, bare,
                  reporter.time(bare) / 1e6, reporter.time(name) / reporter.time(bare));
    }
  }
  return 0;
}
