// Cost of opening the database and of the window query the statistics run once per day.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/storage/applications.hpp"
#include "core/storage/database.hpp"
#include "core/storage/sessions.hpp"
#include "headless/temp_dir.hpp"

namespace hourloom {
namespace {

constexpr std::int64_t kDayMs = 86400000;
constexpr std::int64_t kFirstDay = 1700006400000;
constexpr int kDays = 100;
constexpr int kSessionsPerDay = 1000;
constexpr int kApplications = 40;

constexpr const char* kInsertFinishedSession =
    "INSERT INTO activity_sessions (application_id, started_at, ended_at, duration_seconds) "
    "VALUES (?1, ?2, ?3, (?3 - ?2) / 1000)";

Connection open_or_throw(const std::filesystem::path& dir) {
  auto db = open_database(dir);
  if (!db) throw std::runtime_error(db.error().message);
  return std::move(*db);
}

void check(const Result<void>& done) {
  if (!done) throw std::runtime_error(done.error().message);
}

// 100 000 sessions: 1000 a day over 100 days, each in its own 86.4 s slot with
// a length of 5 to 85 s, applications taken in a scrambled order.
struct SessionTable {
  testing::TempDir dir;
  Connection db = open_or_throw(dir.path());

  SessionTable() {
    check(db.execute_batch("BEGIN"));
    for (int a = 1; a <= kApplications; ++a) {
      const std::string key = "c:\\apps\\app" + std::to_string(a) + ".exe";
      if (!insert_application(db, key, "App " + std::to_string(a), key, "Other", kFirstDay)) throw std::runtime_error("app");
    }
    constexpr std::int64_t kSlot = kDayMs / kSessionsPerDay;
    std::uint32_t seed = 12345;
    for (std::int64_t i = 0; i < std::int64_t{kDays} * kSessionsPerDay; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const std::int64_t start = kFirstDay + i * kSlot;
      const std::int64_t length = 5000 + std::int64_t{seed >> 8} % 80000;
      const std::int64_t app = 1 + std::int64_t{seed >> 20} % kApplications;
      auto statement = db.prepare(kInsertFinishedSession);
      if (!statement) throw std::runtime_error(statement.error().message);
      check(statement->bind(1, app).bind(2, start).bind(3, start + length).run());
    }
    check(db.execute_batch("COMMIT"));
  }
};

SessionTable& session_table() {
  static auto table = std::make_unique<SessionTable>();
  return *table;
}

void BM_OpenNewDatabase(benchmark::State& state) {
  testing::TempDir root;
  int run = 0;
  for (auto _ : state) {
    const auto dir = root.path() / std::to_string(run++) / "data";
    auto db = open_or_throw(dir);
    benchmark::DoNotOptimize(db.handle());
    state.PauseTiming();
    { auto closing = std::move(db); }
    std::filesystem::remove_all(dir.parent_path());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenNewDatabase)->Unit(benchmark::kMicrosecond);

void BM_OpenExistingDatabase(benchmark::State& state) {
  testing::TempDir root;
  { auto first = open_or_throw(root.path()); }
  for (auto _ : state) {
    auto db = open_or_throw(root.path());
    benchmark::DoNotOptimize(db.handle());
  }
}
BENCHMARK(BM_OpenExistingDatabase)->Unit(benchmark::kMicrosecond);

// One call for one local day, as the day summary does; the argument is the
// day's index in the table (0 the oldest, 99 today, 110 a day with no sessions).
void BM_WindowQueryOneDay(benchmark::State& state) {
  auto& db = session_table().db;
  const std::int64_t from = kFirstDay + state.range(0) * kDayMs;
  std::int64_t rows = 0;
  for (auto _ : state) {
    auto sessions = sessions_in_window(db, from, from + kDayMs);
    if (!sessions) throw std::runtime_error(sessions.error().message);
    rows += static_cast<std::int64_t>(sessions->size());
    benchmark::DoNotOptimize(sessions->data());
  }
  state.SetItemsProcessed(rows);
  state.counters["rows_per_call"] =
      benchmark::Counter(static_cast<double>(rows) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_WindowQueryOneDay)->Arg(0)->Arg(50)->Arg(93)->Arg(99)->Arg(110)->Unit(benchmark::kMicrosecond);

// The analytics view's range: one call per day for the last n days up to today.
void BM_WindowQueryLastDays(benchmark::State& state) {
  auto& db = session_table().db;
  const std::int64_t days = state.range(0);
  std::int64_t rows = 0;
  for (auto _ : state) {
    for (std::int64_t day = kDays - days; day < kDays; ++day) {
      const std::int64_t from = kFirstDay + day * kDayMs;
      check(for_each_session_in_window(db, from, from + kDayMs, [&](const ClippedSession&) { ++rows; }));
    }
  }
  state.SetItemsProcessed(rows);
}
BENCHMARK(BM_WindowQueryLastDays)->Arg(7)->Arg(30)->Arg(92)->Unit(benchmark::kMillisecond);

// Every row at once: the per-row cost without the per-call overhead.
void BM_WindowQueryWholeTable(benchmark::State& state) {
  auto& db = session_table().db;
  std::int64_t rows = 0;
  for (auto _ : state) {
    auto sessions = sessions_in_window(db, kFirstDay, kFirstDay + kDays * kDayMs);
    if (!sessions) throw std::runtime_error(sessions.error().message);
    rows += static_cast<std::int64_t>(sessions->size());
  }
  state.SetItemsProcessed(rows);
}
BENCHMARK(BM_WindowQueryWholeTable)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace hourloom

BENCHMARK_MAIN();
