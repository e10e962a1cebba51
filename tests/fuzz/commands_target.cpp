// Fuzz target for the command channel: arbitrary command names and arguments,
// interleaved with tracker ticks, against one started application on a real
// database file. libFuzzer drives it in the fuzz build; replay_main.cpp runs the
// committed corpus through the same entry point in every build.
//
// An input is a sequence of lines, each one step:
//   NAME ARGS   a call as the page's bridge hands it over: the command name up to
//               the first space, then the arguments as JSON. No ARGS, or JSON null,
//               is an empty object (what the bridge sends when a call has no
//               arguments); text that is not JSON goes in as a JSON string.
//   @F[N][ilf][xK]  a tracker tick N seconds later (negative: the clock went
//               back; default 1) with foreground F: a-f one of six applications,
//               '-' none, '!' a protected process, anything else unchanged; i idle
//               past every threshold, l locked, f full screen; xK: K such ticks
//               (at most 1000), so a few lines record long sessions. An input
//               ticks at most kMaxTicksPerInput times in all.
//
// The application and its database live across inputs, so state builds up as
// it does in a long-running program, but only for a while: every
// kRestoreEvery inputs, or sooner once the file has grown past kRestoreBytes,
// the database must pass SQLite's integrity and foreign-key checks, and the
// application is then closed and started afresh on a copy of the seeded
// file. What an input inherits is therefore bounded, and the speed stays that
// of a small database. With HOURLOOM_FUZZ_HISTORY set to a file name, the
// inputs since the last restart are kept there (each as an 8-byte length and
// its bytes), so a failure can be replayed from the seeded state:
// replay_main.cpp runs such a file input by input.
//
// Exports go to a file in the target's folder (the save dialog always picks
// it), and set_sync_folder's absolute paths are taken inside a sync folder of
// the target's own: "/" is that folder itself.
//
// Each input starts with the clock at the same instant and, if no session is
// left, with the demo data. Each reply must be a JSON value that survives
// serialisation or a non-empty error text. Any failure aborts, which the
// fuzzer reports.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands_input.hpp"
#include "core/app/application.hpp"
#include "core/storage/database.hpp"
#include "core/storage/settings.hpp"
#include "core/tracker/tracker.hpp"
#include "headless/demo_data.hpp"
#include "headless/fake_desktop.hpp"
#include "headless/manual_clock.hpp"
#include "headless/scripted_probe.hpp"
#include "headless/temp_dir.hpp"

namespace hourloom::fuzz {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::chrono::year_month_day kLastDemoDay{std::chrono::year{2024}, std::chrono::March, std::chrono::day{31}};
constexpr std::size_t kMaxStepsPerInput = 64;
constexpr std::int64_t kMaxTickJumpSeconds = 10'000'000;  // about 115 days
constexpr std::int64_t kMaxTickRepeat = 1000;
constexpr auto kIdleMs = static_cast<std::uint32_t>(kMaxIdleThresholdMs + 60 * 60 * 1000);  // past the largest threshold
constexpr std::int64_t kMaxTicksPerInput = 256;
constexpr unsigned kRestoreEvery = 200;
constexpr std::uintmax_t kRestoreBytes = 2 * 1024 * 1024;

// Windows-style paths as the probe reports them: two the demo data also
// records, a new one, one with letters whose lower case is not ASCII, one
// that differs from another only by case, and a bare name without a folder.
constexpr std::string_view kForegroundPaths[] = {
    R"(C:\Users\alex\AppData\Local\Programs\Microsoft VS Code\Code.exe)",
    R"(C:\Program Files\Google\Chrome\Application\chrome.exe)",
    R"(C:\Tools\fuzz\Fuzzed.exe)",
    R"(C:\PROGRAMME\ÄRGER\İSTANBUL.EXE)",
    R"(c:\tools\FUZZ\fuzzed.EXE)",
    "noextension",
};

[[noreturn]] void fail_check(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// Some applications have an icon and some have none, as on a real desktop.
class PathIcons final : public IconSource {
 public:
  std::vector<std::uint8_t> icon_png_for_path(const std::string& path) override {
    if (path.size() % 3 == 0) return {};
    return std::vector<std::uint8_t>(path.begin(), path.end());
  }
};

bool encodes_as_json(const ordered_json& value) {
  try {
    (void)value.dump();
    return true;
  } catch (const json::type_error&) {
    return false;  // a string that is not UTF-8
  }
}

bool is_utf8(std::string_view text) { return encodes_as_json(ordered_json(std::string(text))); }

std::int64_t count_rows(Connection& db, const char* sql, std::initializer_list<std::int64_t> parameters = {}) {
  auto statement = db.prepare(sql);
  if (!statement) fail_check(std::string(sql) + ": " + statement.error().message);
  int index = 0;
  for (const std::int64_t value : parameters) statement->bind(++index, value);
  auto row = statement->step();
  if (!row) fail_check(std::string(sql) + ": " + row.error().message);
  if (!*row) fail_check(std::string(sql) + ": no row");
  return statement->column_int64(0);
}

// Appends each input to the history file, which a restart empties.
class History {
 public:
  History() {
    if (const char* path = std::getenv("HOURLOOM_FUZZ_HISTORY"); path != nullptr && *path != '\0') path_ = path;
    restart();
  }
  ~History() {
    if (file_ != nullptr) std::fclose(file_);
  }
  History(const History&) = delete;
  History& operator=(const History&) = delete;

  void restart() {
    if (path_.empty()) return;
    if (file_ != nullptr) std::fclose(file_);
    file_ = std::fopen(path_.c_str(), "wb");
  }
  // Flushed at once: a sanitizer's report ends the process without unwinding.
  void add(std::string_view input) {
    if (file_ == nullptr) return;
    const std::uint64_t size = input.size();
    std::fwrite(&size, sizeof size, 1, file_);
    std::fwrite(input.data(), 1, input.size(), file_);
    std::fflush(file_);
  }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
};

// One started application on the live file, with the seams it was started with.
struct Generation {
  Generation(const std::filesystem::path& data_dir, IconSource& icons)
      : desktop(data_dir), app(Application::Seams{desktop, probe, clock, icons}) {
    // The save dialog picks a file of the target's own, so an export writes a
    // whole file rather than stopping at a cancelled dialog.
    desktop.answer_save_dialog(std::optional<std::filesystem::path>(data_dir / "export"));
    if (auto started = app.start({kMinimizedArgument}, false); !started)
      fail_check("start-up failed: " + started.error().message);
    tracker = app.tracker();
    tracker->load_initial_settings();
    if (auto consent = app.invoke("set_tracking_consent", json{{"consented", true}}); !consent)
      fail_check("consent: " + consent.error().message);
  }
  Generation(const Generation&) = delete;
  Generation& operator=(const Generation&) = delete;
  ~Generation() { app.exit_path(); }

  testing::FakeDesktop desktop;
  testing::ScriptedProbe probe;
  testing::ManualClock clock{kStartMs};
  Application app;
  Tracker* tracker = nullptr;
};

class World {
 public:
  World() {
    // The profile's local hours depend on the zone; fix one with daylight saving.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    seed_demo_data();
    restore_seeded_file();
  }

  World(const World&) = delete;
  World& operator=(const World&) = delete;

  ~World() {
    check_database();
    live_.reset();
    std::printf("fuzz target: %llu inputs, %llu restarts from the seeded file\n",
                static_cast<unsigned long long>(inputs_), static_cast<unsigned long long>(restarts_));
    std::fflush(stdout);
  }

  void run(std::string_view input) {
    history_.add(input);
    restore_demo_data_if_empty();
    // Every input starts at the same instant: its steps then mean the same on
    // replay, and jumps cannot add up to instants no clock shows. To the
    // tracker this is the clock going back, which a real clock may do too.
    live_->clock.set(kStartMs);
    ticks_left_ = kMaxTicksPerInput;
    std::size_t steps = 0;
    while (!input.empty() && steps < kMaxStepsPerInput) {
      const auto end = input.find('\n');
      const std::string_view line = input.substr(0, end);
      input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
      if (!line.empty() && line.front() == '@') {
        tick(line.substr(1));
      } else {
        call(line);
      }
      ++steps;
    }
    ++inputs_;
    if (inputs_ % 64 == 0) report_rate();
    if (++since_restore_ >= kRestoreEvery || live_file_bytes() > kRestoreBytes) {
      check_database();
      restore_seeded_file();
    }
  }

  void check_database() {
    auto db = live_->app.state().db.lock();
    if (!db) fail_check("database lock: " + db.error().message);
    auto statement = (*db)->prepare("PRAGMA integrity_check");
    if (!statement) fail_check("integrity_check: " + statement.error().message);
    std::string report;
    for (auto row = statement->step(); row && *row; row = statement->step()) report += statement->column_text(0) + "\n";
    if (report != "ok\n") fail_check("integrity_check: " + report);
    auto keys = (*db)->prepare("PRAGMA foreign_key_check");
    if (!keys) fail_check("foreign_key_check: " + keys.error().message);
    if (auto row = keys->step(); !row || *row) fail_check("foreign_key_check reports a dangling reference");
  }

 private:
  std::filesystem::path live_dir() const { return tmp_.path() / "data"; }
  std::filesystem::path sync_dir() const { return tmp_.path() / "sync"; }
  std::filesystem::path pristine_dir() const { return tmp_.path() / "pristine"; }

  // Every ten seconds or so, the speed since the last report: scripts/test-fuzz
  // compares the first and the last to show that the speed holds.
  void report_rate() {
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - rate_since_).count();
    if (seconds < 10) return;
    std::printf("fuzz target: %llu inputs, %.0f inputs/s over the last %.0f s\n",
                static_cast<unsigned long long>(inputs_), static_cast<double>(inputs_ - rate_inputs_) / seconds, seconds);
    std::fflush(stdout);
    rate_since_ = now;
    rate_inputs_ = inputs_;
  }

  // A sync folder is written to: an absolute folder an input names is taken
  // inside the target's own, so "/" is a folder that exists and nothing
  // outside is touched ("/.." is "/" as on any system).
  void confine_sync_folder(json& args) const {
    if (!args.is_object() || !args.contains("folder") || !args["folder"].is_string()) return;
    const std::string folder = args["folder"].get<std::string>();
    if (!folder.starts_with('/') || folder.find('\0') != std::string::npos) return;
    args["folder"] = (sync_dir() / std::filesystem::path(folder).lexically_normal().relative_path()).string();
  }

  std::uintmax_t live_file_bytes() const {
    std::error_code ec;
    const auto size = std::filesystem::file_size(live_dir() / kDatabaseFileName, ec);
    return ec ? 0 : size;
  }

  // Closes the application (its exit path checkpoints and closes the file),
  // puts the seeded file back and starts a new application on it.
  void restore_seeded_file() {
    live_.reset();
    const auto live = live_dir() / kDatabaseFileName;
    std::error_code ec;
    for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(live.string() + suffix, ec);
    std::filesystem::copy_file(pristine_dir() / kDatabaseFileName, live, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) fail_check("restoring the seeded file: " + ec.message());
    // Each generation is a new computer to the sync folder; the files of the
    // earlier ones would pile up and slow every later sync.
    std::filesystem::remove_all(sync_dir(), ec);
    std::filesystem::create_directories(sync_dir(), ec);
    if (ec) fail_check("emptying the sync folder: " + ec.message());
    live_ = std::make_unique<Generation>(live_dir(), icons_);
    history_.restart();
    since_restore_ = 0;
    ++restarts_;
  }

  // The demo data in a file kept aside, from which every generation starts.
  void seed_demo_data() {
    auto db = open_database(pristine_dir());
    if (!db) fail_check("open_database: " + db.error().message);
    testing::DemoDataOptions demo;
    demo.last_day = kLastDemoDay;
    demo.days = 7;
    demo.sessions_per_day = testing::kLightSessionsPerDay;
    demo.applications = 40;
    demo.not_after_ms = kStartMs;
    if (auto seeded = testing::generate_demo_data(*db, demo); !seeded) fail_check("demo data: " + seeded.error().message);
    std::filesystem::create_directories(live_dir());
  }

  // Deletions empty the database within a few inputs and would leave the
  // statistics nothing to work on: each input that finds no sessions starts
  // from the demo data again. The tracker is told as after a deletion, so it
  // forgets its open row and rereads the excluded applications.
  void restore_demo_data_if_empty() {
    auto db = live_->app.state().db.lock();
    if (!db) fail_check("database lock: " + db.error().message);
    if (count_rows(**db, "SELECT EXISTS (SELECT 1 FROM activity_sessions)") != 0) return;
    auto attach = (*db)->prepare("ATTACH DATABASE ?1 AS pristine");
    if (!attach) fail_check("attach: " + attach.error().message);
    attach->bind(1, (pristine_dir() / kDatabaseFileName).string());
    if (auto done = attach->run(); !done) fail_check("attach: " + done.error().message);
    if (auto done = (*db)->execute_batch(
            "BEGIN;"
            "DELETE FROM activity_sessions;"
            "DELETE FROM applications;"
            "INSERT INTO applications SELECT * FROM pristine.applications;"
            "INSERT INTO activity_sessions SELECT * FROM pristine.activity_sessions;"
            "COMMIT;"
            "DETACH DATABASE pristine;");
        !done)
      fail_check("restoring the demo data: " + done.error().message);
    live_->app.state().tracker->reset_requested.store(true);
    live_->app.state().tracker->reload_requested.store(true);
  }

  void call(std::string_view line) {
    const auto space = line.find(' ');
    const std::string name(line.substr(0, space));
    const std::string text(space == std::string_view::npos ? std::string_view() : line.substr(space + 1));
    json args = json::object();
    if (!text.empty()) {
      args = json::parse(text, nullptr, false);
      if (args.is_discarded()) args = text;
      if (args.is_null()) args = json::object();
    }
    // The page's channel carries JSON, so it cannot deliver names or strings
    // that are not UTF-8; they are still dispatched here, only their error texts
    // need not be UTF-8 either.
    const bool deliverable = is_utf8(name) && is_utf8(text);
    if (name == "set_sync_folder") confine_sync_folder(args);

    const auto reply = live_->app.invoke(name, args);
    if (reply) {
      std::string dumped;
      try {
        dumped = reply->dump();
      } catch (const json::type_error&) {
        fail_check(name + ": the result does not serialise");  // a string that is not UTF-8
      }
      if (ordered_json::parse(dumped) != *reply) fail_check(name + ": the result changes in serialisation: " + dumped);
      after_success(name, args);
    } else {
      if (reply.error().message.empty()) fail_check(name + ": empty error text");
      if (deliverable && !is_utf8(reply.error().message)) fail_check(name + ": the error text is not UTF-8");
    }
  }

  // What the database must show right after a deletion the command reported done.
  void after_success(const std::string& name, const json& args) {
    if (name == "delete_range") {
      const auto from = args.at("from").get<std::int64_t>();
      const auto to = args.at("to").get<std::int64_t>();
      auto db = live_->app.state().db.lock();
      if (!db) fail_check("database lock: " + db.error().message);
      if (count_rows(**db, "SELECT count(*) FROM activity_sessions WHERE started_at < ?2 AND ended_at > ?1", {from, to}) != 0)
        fail_check("delete_range left a session overlapping the range");
    } else if (name == "delete_all_data") {
      auto db = live_->app.state().db.lock();
      if (!db) fail_check("database lock: " + db.error().message);
      if (count_rows(**db, "SELECT (SELECT count(*) FROM activity_sessions) + (SELECT count(*) FROM applications)") != 0)
        fail_check("delete_all_data left rows behind");
    }
  }

  void tick(std::string_view step) {
    std::string_view rest = step;
    if (!rest.empty()) {
      const char which = rest.front();
      rest.remove_prefix(1);
      if (which >= 'a' && which <= 'f') {
        live_->probe.set_foreground(std::string(kForegroundPaths[which - 'a']));
      } else if (which == '-') {
        live_->probe.set_no_foreground();
      } else if (which == '!') {
        live_->probe.set_protected_foreground();
      }
    }
    bool negative = false;
    if (!rest.empty() && rest.front() == '-') {
      negative = true;
      rest.remove_prefix(1);
    }
    std::int64_t seconds = 0;
    bool has_number = false;
    while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
      seconds = std::min<std::int64_t>(seconds * 10 + (rest.front() - '0'), kMaxTickJumpSeconds);
      has_number = true;
      rest.remove_prefix(1);
    }
    if (!has_number) seconds = 1;
    const auto repeat_at = rest.find('x');
    std::int64_t repeat = 1;
    if (repeat_at != std::string_view::npos) {
      repeat = 0;
      for (char digit : rest.substr(repeat_at + 1)) {
        if (digit < '0' || digit > '9') break;
        repeat = std::min<std::int64_t>(repeat * 10 + (digit - '0'), kMaxTickRepeat);
      }
      rest = rest.substr(0, repeat_at);
    }
    live_->probe.set_idle_ms(rest.find('i') != std::string_view::npos ? kIdleMs : 0);
    live_->probe.set_locked(rest.find('l') != std::string_view::npos);
    live_->probe.set_fullscreen(rest.find('f') != std::string_view::npos);
    for (std::int64_t i = 0; i < repeat && ticks_left_ > 0; ++i, --ticks_left_) {
      live_->clock.advance((negative ? -seconds : seconds) * 1000);
      live_->tracker->tick();
    }
  }

  testing::TempDir tmp_;
  PathIcons icons_;
  History history_;
  std::unique_ptr<Generation> live_;
  std::int64_t ticks_left_ = 0;
  unsigned since_restore_ = 0;
  std::uint64_t inputs_ = 0;
  std::uint64_t restarts_ = 0;
  std::chrono::steady_clock::time_point rate_since_ = std::chrono::steady_clock::now();
  std::uint64_t rate_inputs_ = 0;
};

World& world() {
  static World instance;
  return instance;
}

}  // namespace
}  // namespace hourloom::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hourloom::fuzz::world().run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
