// The 30-day range summary as the page asks for it, through `hourloom-cli
// serve` end to end and stage by stage in this process, against the bare read
// of the same windows. See bench/README.md.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app/application.hpp"
#include "core/app/command_line.hpp"
#include "core/app/page_channel.hpp"
#include "core/stats/range_summary.hpp"
#include "core/storage/sessions.hpp"
#include "headless/demo_data.hpp"
#include "headless/fake_desktop.hpp"
#include "headless/manual_clock.hpp"
#include "headless/scripted_probe.hpp"
#include "headless/temp_dir.hpp"
#include "read_floor.hpp"
#include "recording_reporter.hpp"

// POSIX leaves this declaration to the program; Server passes it to posix_spawn so that the child
// inherits this process's environment.
extern char** environ;

namespace {

using hourloom::Connection;
using nlohmann::json;
using nlohmann::ordered_json;

// The last day of both the 365 generated days and the 30 summarized ones, so the measured range
// lies within the data.
constexpr auto kLastDay = std::chrono::year{2025} / 6 / 30;

struct NoIcons final : hourloom::IconSource {
  std::vector<std::uint8_t> icon_png_for_path(const std::string&) override { return {}; }
};

// hourloom-cli serve on the data directory, spoken to over two pipes.
class Server {
 public:
  // This process keeps in[1] to write requests and out[0] to read answers; the child gets the
  // opposite ends as its standard input and output.
  explicit Server(const std::filesystem::path& data_dir) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // File actions run in the order they were added, so the duplicates on 0 and 1 exist before the
    // originals close. A child that kept in[1] would hold its own input open and never see it end.
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    // posix_spawn takes pointers to mutable characters, so the arguments live in named strings
    // that outlast the call.
    std::string program = HOURLOOM_CLI, dir = data_dir.string(), flag = "--data-dir", verb = "serve";
    char* argv[] = {program.data(), flag.data(), dir.data(), verb.data(), nullptr};
    const int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // With out[1] still open here, a read after the child's exit would block instead of reporting
    // the end of its output.
    close(in[0]);
    close(out[1]);
    if (failed != 0) throw std::runtime_error("cannot start " + program);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
  }
  ~Server() {
    // Closing the input must come before waitpid, which would otherwise wait for a child that is
    // itself waiting for more requests.
    std::fclose(to_);  // serve ends at the end of its input
    std::fclose(from_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

  // Sends one request and blocks until its answer. The flush is needed because a stream on a pipe
  // is buffered: without it both sides could wait for each other.
  std::string ask(const std::string& line) {
    std::fputs(line.c_str(), to_);
    std::fputc('\n', to_);
    std::fflush(to_);
    // Events (the tracker's state) may come between: the answer is the line with the id.
    while (true) {
      std::string reply;
      char buffer[65536];
      // One fgets call yields at most 65535 characters, so a longer line is joined from pieces:
      // 150,000 characters take three calls.
      while (std::fgets(buffer, sizeof buffer, from_) != nullptr) {
        reply += buffer;
        if (reply.back() == '\n') break;
      }
      if (reply.empty()) throw std::runtime_error("serve ended");
      // Only the prefix is compared, not the id's value, so just one request may be outstanding at
      // a time.
      if (reply.starts_with("{\"id\":")) return reply;
    }
  }

  // The server's processor time so far, in seconds (user and system).
  double cpu_seconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The process name, in parentheses, may itself hold spaces or parentheses, so counting starts
    // after the last one. Skipping ") " lands on field 3, which is why k starts there; fields 14
    // and 15 are user and system time.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int k = 3; fields >> field; ++k) {
      if (k == 14) utime = std::stoll(field);
      if (k == 15) {
        stime = std::stoll(field);
        break;
      }
    }
    // Both are in clock ticks: at 100 ticks per second, 150 + 50 gives 2.0 s. Steps that coarse
    // mean something only over many requests.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

 private:
  pid_t pid_ = 0;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  const hourloom::testing::TempDir dir;
  {
    // The inner scope ends this connection before the one used for measuring is opened.
    auto db = hourloom::open_database(dir.path());
    check(db);
    check(hourloom::testing::generate_demo_data(*db, {.last_day = kLastDay, .days = 365}));
  }
  auto db = hourloom::open_database(dir.path());
  check(db);
  const std::vector<std::int64_t> bounds = hourloom::testing::local_day_bounds(kLastDay, 30);
  const json args = {{"bounds", bounds}};
  // Built once, so that no benchmark times its serialization.
  const std::string request = json{{"id", 7}, {"cmd", "range_summary"}, {"args", args}}.dump();

  hourloom::testing::FakeDesktop desktop(dir.path());
  hourloom::testing::ScriptedProbe probe;
  hourloom::testing::ManualClock clock;
  NoIcons icons;
  hourloom::Application app({desktop, probe, clock, icons});
  check(app.start({hourloom::kMinimizedArgument}, false));

  // Registration only stores the lambda; it runs in RunSpecifiedBenchmarks below, so everything
  // captured by reference must live until then.
  benchmark::RegisterBenchmark("bare/30", [&](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(bare_windows(*db, bounds));
  });
  // What serve does with a line, stage by stage.
  benchmark::RegisterBenchmark("stage/read_request", [&](benchmark::State& state) {
    for (auto _ : state) {
      const json line = json::parse(request, nullptr, false);
      benchmark::DoNotOptimize(hourloom::read_parsed_page_message(line));
    }
  });
  benchmark::RegisterBenchmark("stage/command", [&](benchmark::State& state) {
    for (auto _ : state) {
      auto result = app.invoke("range_summary", args);
      check(result);
      benchmark::DoNotOptimize(result);
    }
  });
  // The command's two parts: the statistics, then their JSON value.
  benchmark::RegisterBenchmark("stage/command/statistics", [&](benchmark::State& state) {
    for (auto _ : state) {
      auto summary = hourloom::summarize_range(*db, bounds);
      check(summary);
      benchmark::DoNotOptimize(summary);
    }
  });
  // Computed outside the timed loop, so that the next benchmark measures the conversion to JSON
  // alone.
  const auto summary = hourloom::summarize_range(*db, bounds);
  check(summary);
  benchmark::RegisterBenchmark("stage/command/json_value", [&](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ordered_json(*summary));
  });
  const auto answered = app.invoke("range_summary", args);
  check(answered);
  benchmark::RegisterBenchmark("stage/answer_text", [&](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(hourloom::numbered_answer_text(json(7), *answered));
  });
  // Starting the child and the warming request stay outside the timed loop. Wall time decides the
  // iteration count, because this process mostly waits while the child works.
  benchmark::RegisterBenchmark("serve/range_summary/30", [&](benchmark::State& state) {
    Server server(dir.path());
    server.ask(request);  // the first one opens and warms the caches
    const double cpu_before = server.cpu_seconds();
    for (auto _ : state) benchmark::DoNotOptimize(server.ask(request));
    // The work is the server's: its processor time per request, beside the round trip's wall time.
    state.counters["server_cpu_ms"] =
        benchmark::Counter((server.cpu_seconds() - cpu_before) * 1000 / static_cast<double>(state.iterations()));
  })->UseRealTime()->MinTime(3);

  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // Recorded times are in nanoseconds, so 2,500,000 becomes 2.5 ms. A benchmark that a filter left
  // out reads as 0, hence the checks before each division.
  const double bare = reporter.time("bare/30") / 1e6;
  for (const char* name : {"stage/read_request", "stage/command", "stage/command/statistics", "stage/command/json_value",
                           "stage/answer_text"}) {
    if (reporter.time(name) > 0 && bare > 0)
      std::printf("%-20s %8.3f ms CPU  (%.2f of bare/30's %.3f ms)\n", name, reporter.time(name) / 1e6,
                  reporter.time(name) / 1e6 / bare, bare);
  }
  // The statistics and the JSON value are parts of stage/command, so adding them here would count
  // them twice.
  const double stages = (reporter.time("stage/read_request") + reporter.time("stage/command") + reporter.time("stage/answer_text")) / 1e6;
  if (bare > 0) std::printf("%-20s %8.3f ms CPU  ratio %.2f to bare/30 (the goal: at most 1.3)\n", "the three stages", stages, stages / bare);
  return 0;
}
