// What making commits durable costs: syncs and bytes written per hour of
// tracked use, for each way of doing it, and the time an hour takes on the
// real disk, where the syncs are real.
//
// An hour of use here: 3600 one-second ticks, a change of application every
// 150 s among five, and an 8-minute idle spell. The file holds a week of demo
// data. The counts come from the tests' simulated disk, which sees every write
// and sync of the database and its WAL.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/storage/database.hpp"
#include "core/tracker/tracker.hpp"
#include "headless/demo_data.hpp"
#include "headless/temp_dir.hpp"
#include "program.hpp"
#include "simulated_disk.hpp"

namespace hourloom::reliability {
namespace {

constexpr std::int64_t kStart = 1'704'715'200'000;  // 2024-01-08T12:00:00Z
constexpr std::chrono::year_month_day kLastDemoDay{std::chrono::year{2024}, std::chrono::January, std::chrono::day{7}};

// The policies compared, by index: what SQLite does alone, then the two steps.
const DurabilityPolicy kPolicies[] = {
    {kDurabilityIntervalMs, std::nullopt},
    {kDurabilityIntervalMs, DurabilityStep::sync_wal},
    {kDurabilityIntervalMs, DurabilityStep::passive_checkpoint},
};
const char* const kPolicyNames[] = {"sqlite_checkpoints_only", "sync_wal", "passive_checkpoint"};

void seed(const std::filesystem::path& data_dir, const char* vfs) {
  auto db = open_or_throw(data_dir, vfs);
  testing::DemoDataOptions demo;
  demo.last_day = kLastDemoDay;
  demo.days = 7;
  demo.sessions_per_day = testing::kLightSessionsPerDay;
  demo.applications = 12;
  demo.not_after_ms = kStart - kHour;
  if (auto seeded = testing::generate_demo_data(db, demo); !seeded) throw std::runtime_error(seeded.error().message);
}

void one_hour(Program& p) {
  for (int second = 0; second < 3600; ++second) {
    if (second % 150 == 0) p.probe.set_foreground(kPaths[static_cast<std::size_t>(second / 150) % kPaths.size()]);
    p.probe.set_idle_ms(second >= 2400 && second < 2880 ? static_cast<std::uint32_t>(6 * kMinute + (second - 2400) * kSecond) : 0);
    p.clock.advance(kSecond);
    p.tracker->tick();
  }
}

// Each iteration is one more hour of the same program, after a warm-up hour
// (the first hour also pays for the repair at open and the WAL's first pages).
void simulated_disk(benchmark::State& state) {
  const auto policy = static_cast<std::size_t>(state.range(0));
  state.SetLabel(kPolicyNames[policy]);
  SimulatedDisk disk;
  testing::TempDir dir;
  const auto data = dir.path() / "data";
  seed(data, kSimulatedDiskVfs);
  disk.watch(data.string());
  Program program(data, open_or_throw(data, kSimulatedDiskVfs), kStart);
  program.tracker->set_durability(kPolicies[policy]);
  one_hour(program);

  std::int64_t syncs = 0;
  std::int64_t bytes = 0;
  disk.on_synced = [&](const std::string&) { ++syncs; };
  disk.before_op = [&](const SimulatedDisk::PendingOp& op) {
    if (op.kind == SimulatedDisk::OpKind::write) bytes += op.size;
  };
  std::int64_t hours = 0;
  for (auto _ : state) {
    one_hour(program);
    ++hours;
  }
  disk.before_op = nullptr;
  disk.on_synced = nullptr;
  state.counters["syncs_per_hour"] = static_cast<double>(syncs) / static_cast<double>(hours);
  state.counters["KiB_written_per_hour"] = static_cast<double>(bytes) / 1024.0 / static_cast<double>(hours);
}
BENCHMARK(simulated_disk)->DenseRange(0, 2)->Iterations(4)->Unit(benchmark::kMillisecond);

// The same hours on the platform's own file system: the syncs reach the disk.
void real_disk(benchmark::State& state) {
  const auto policy = static_cast<std::size_t>(state.range(0));
  state.SetLabel(kPolicyNames[policy]);
  testing::TempDir dir;
  const auto data = dir.path() / "data";
  seed(data, nullptr);
  Program program(data, open_or_throw(data), kStart);
  program.tracker->set_durability(kPolicies[policy]);
  one_hour(program);
  for (auto _ : state) one_hour(program);
}
BENCHMARK(real_disk)->DenseRange(0, 2)->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace hourloom::reliability

BENCHMARK_MAIN();
