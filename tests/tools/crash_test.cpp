// The real tracker in a real process, killed outright (SIGKILL; TerminateProcess
// on Windows) in the middle of a scripted day: apps switching, idle, lock, sleep
// and long runs that get extended every 30 s. After every kill the file must be
// sound, every finished session exactly as recorded, the open one behind by less
// than one extension period, and the next start must find nothing to repair.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/storage/database.hpp"
#include "headless/temp_dir.hpp"
#include "headless/test_run.hpp"
#include "support/child_process.hpp"

namespace hourloom {
namespace {

using namespace std::chrono_literals;

using testing::long_run;
using testing::seed_for_run;

// The tracker's promises, written down independently of its code.
constexpr std::int64_t kExtendPeriodMs = 30000;
constexpr std::int64_t kMaxTickGapMs = 15000;
constexpr std::int64_t kIdleThresholdMs = 60000;  // set to 1 minute by the script

struct App {
  const char* path;  // lower case, so it is its own exe_key
  const char* name;
};
constexpr App kApps[] = {
    {"/usr/bin/editor", "Editor"},
    {"/usr/lib/firefox/firefox", "Firefox"},
    {"/opt/chat/chat", "Chat"},
    {"/usr/bin/terminal", "Terminal"},
};
constexpr int kNoApp = -1;

struct Sample {
  std::int64_t now = 0;
  int app = kNoApp;
  std::int64_t idle = 0;
  bool locked = false;
};

std::string sample_line(const Sample& s) {
  std::ostringstream line;
  line << R"({"now": )" << s.now << R"(, "app": )";
  if (s.app == kNoApp) {
    line << "null";
  } else {
    line << R"({"path": ")" << kApps[s.app].path << R"(", "name": ")" << kApps[s.app].name << R"("})";
  }
  line << R"(, "idle": )" << s.idle << R"(, "locked": )" << (s.locked ? "true" : "false") << "}\n";
  return line.str();
}

// A read-only command after every sample: its reply, flushed by the child, proves
// that the sample before it has been processed and its writes committed.
constexpr const char* kMarkerLine = "{\"invoke\": \"tracker_state\"}\n";
constexpr const char* kMarkerReply = "{\"invoke\":\"tracker_state\"";
constexpr const char* kSetupLines =
    "{\"invoke\": \"set_tracking_consent\", \"args\": {\"consented\": true}}\n"
    "{\"invoke\": \"set_idle_threshold\", \"args\": {\"minutes\": 1}}\n";
constexpr int kSetupReplies = 2;

class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  std::int64_t between(std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(engine_);
  }
  int app() { return static_cast<int>(between(0, std::size(kApps) - 1)); }

 private:
  std::mt19937_64 engine_;
};

// A stretch of desktop life, one sample per tick of a little over a second.
std::vector<Sample> make_script(Random& random, std::int64_t start, std::size_t length) {
  std::vector<Sample> script;
  std::int64_t now = start;
  int app = random.app();
  auto tick = [&](Sample s) {
    s.now = now;
    script.push_back(s);
    now += 1000 + random.between(0, 30);
  };
  while (script.size() < length) {
    const auto kind = random.between(0, 99);
    if (kind < 40) {  // a switch, or staying a little longer
      app = random.app();
      for (auto n = random.between(1, 20); n > 0; --n) tick({.app = app});
    } else if (kind < 58) {  // a long run, extended every 30 s
      app = random.app();
      for (auto n = random.between(60, 200); n > 0; --n) tick({.app = app});
    } else if (kind < 73) {  // hands off; past a minute it is idle from the last input
      const std::int64_t last_input = now - random.between(0, 999);
      for (auto n = random.between(20, 100); n > 0; --n) tick({.app = app, .idle = now - last_input});
    } else if (kind < 83) {
      for (auto n = random.between(3, 30); n > 0; --n) tick({.app = random.app(), .locked = true});
    } else if (kind < 91) {
      for (auto n = random.between(2, 10); n > 0; --n) tick({.app = kNoApp});
    } else {  // asleep: the first tick afterwards sees the gap
      now += random.between(kMaxTickGapMs + 1, 120000);
      tick({.app = app});
    }
  }
  script.resize(length);
  return script;
}

// What the tracker must have written for a script, session by session: every
// value the row's end takes, with the number of the sample (from 1) that wrote it.
struct Write {
  std::size_t sample = 0;
  std::int64_t end = 0;
};
struct ExpectedSession {
  int app = kNoApp;
  std::int64_t start = 0;
  std::vector<Write> writes;  // the first is the row's creation, end = start
  std::size_t closed_by = 0;  // the sample that closed it; 0 while open at the end of the script
};

std::vector<ExpectedSession> expected_sessions(const std::vector<Sample>& script) {
  std::vector<ExpectedSession> sessions;
  // An index rather than an optional: GCC 12 at -O1 misreads the optional as maybe uninitialized.
  constexpr std::size_t kNoneOpen = static_cast<std::size_t>(-1);
  std::size_t open = kNoneOpen;
  std::int64_t last_flush = 0;
  std::optional<std::int64_t> last_tick;
  for (std::size_t i = 0; i < script.size(); ++i) {
    const Sample& s = script[i];
    const std::size_t number = i + 1;
    auto close = [&](std::int64_t at) {
      if (open == kNoneOpen) return;
      sessions[open].writes.push_back({number, std::max(at, sessions[open].start)});
      sessions[open].closed_by = number;
      open = kNoneOpen;
    };
    if (last_tick && (s.now - *last_tick > kMaxTickGapMs || s.now < *last_tick)) close(*last_tick);
    last_tick = s.now;
    if (s.locked) {
      close(s.now);
    } else if (s.idle >= kIdleThresholdMs) {
      close(s.now - s.idle);
    } else if (s.app == kNoApp) {
      close(s.now);
    } else if (open == kNoneOpen || sessions[open].app != s.app) {
      close(s.now);
      sessions.push_back({s.app, s.now, {{number, s.now}}});
      open = sessions.size() - 1;
      last_flush = s.now;
    } else if (s.now - last_flush >= kExtendPeriodMs) {
      last_flush = s.now;
      sessions[open].writes.push_back({number, s.now});
    }
  }
  return sessions;
}

// hourloom-cli simulate as a child with pipes on both ends; a thread reads its output.
class Child {
 public:
  Child(const std::filesystem::path& data_dir, const std::filesystem::path& error_file)
      : process_(HOURLOOM_CLI, {"--data-dir", data_dir.string(), "simulate"}, error_file),
        reader_([this] { read_output(); }) {}

  ~Child() {
    process_.kill_and_wait();
    if (reader_.joinable()) reader_.join();
  }

  bool write_all(const std::string& text) { return process_.write_all(text); }

  // Waits until `count` replies of the kind given have arrived; false on timeout or end of output.
  bool wait_for(int count, bool markers) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return (markers ? markers_ : replies_) >= count || ended_; }) &&
           (markers ? markers_ : replies_) >= count;
  }

  // Kills outright, then collects everything the child flushed before it died;
  // false when the child had ended by itself.
  bool kill_and_reap() {
    const bool killed = process_.kill_and_wait();
    if (reader_.joinable()) reader_.join();
    return killed;
  }

  int markers() {
    std::lock_guard lock(mutex_);
    return markers_;
  }

 private:
  void read_output() {
    std::string pending;
    char buffer[4096];
    for (std::size_t n; (n = process_.read_some(buffer, sizeof buffer)) > 0;) {
      pending.append(buffer, n);
      std::lock_guard lock(mutex_);
      for (std::size_t eol; (eol = pending.find('\n')) != std::string::npos; pending.erase(0, eol + 1)) {
        const std::string line = pending.substr(0, eol);
        if (line.starts_with(kMarkerReply)) {
          ++markers_;
        } else if (line.starts_with("{\"invoke\"")) {
          ++replies_;
        }
      }
      changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  tools_test::ChildProcess process_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int markers_ = 0;
  int replies_ = 0;
  bool ended_ = false;
  std::thread reader_;  // last: it starts reading once everything above exists
};

// Every row of the file as SQLite renders its values, type included, so two
// snapshots are equal only if no stored value changed at all.
struct Snapshot {
  std::vector<std::pair<std::int64_t, std::string>> sessions;  // id, row
  std::vector<std::string> applications;
};

Snapshot snapshot(sqlite::Connection& db) {
  Snapshot snap;
  auto sessions = db.prepare(
      "SELECT id, quote(id) || ',' || quote(application_id) || ',' || quote(started_at) || ',' || quote(ended_at) "
      "|| ',' || quote(duration_seconds) || ',' || quote(project_id) FROM activity_sessions ORDER BY id");
  while (sessions->step().value()) snap.sessions.emplace_back(sessions->column_int64(0), sessions->column_text(1));
  auto applications = db.prepare(
      "SELECT quote(id) || ',' || quote(exe_key) || ',' || quote(display_name) || ',' || quote(executable_path) || "
      "',' || quote(category) || ',' || quote(excluded) || ',' || quote(icon_png) || ',' || quote(first_seen_at) "
      "FROM applications ORDER BY id");
  while (applications->step().value()) snap.applications.push_back(applications->column_text(0));
  return snap;
}

struct StoredSession {
  std::int64_t id = 0;
  std::string exe_key;
  std::int64_t started_at = 0;
  std::int64_t ended_at = 0;
  std::int64_t duration_seconds = 0;
  bool project_is_null = false;
};

std::vector<StoredSession> sessions_after(sqlite::Connection& db, std::int64_t id) {
  auto statement = db.prepare(
      "SELECT s.id, a.exe_key, s.started_at, s.ended_at, s.duration_seconds, s.project_id IS NULL "
      "FROM activity_sessions s JOIN applications a ON a.id = s.application_id WHERE s.id > ?1 ORDER BY s.id");
  statement->bind(1, id);
  std::vector<StoredSession> rows;
  while (statement->step().value()) {
    rows.push_back({statement->column_int64(0), statement->column_text(1), statement->column_int64(2),
                    statement->column_int64(3), statement->column_int64(4), statement->column_int64(5) != 0});
  }
  return rows;
}

// The first way the rows of one run break what the script predicts, or "".
// `proven` samples were certainly processed (their replies arrived); the child
// may have processed any of the `written` ones.
std::string check_run(const std::vector<Sample>& script, const std::vector<StoredSession>& rows, std::size_t proven,
                      std::size_t written, std::int64_t& open_loss) {
  const auto sessions = expected_sessions(script);
  const auto started_by = [&](std::size_t n) {
    return static_cast<std::size_t>(
        std::ranges::count_if(sessions, [&](const ExpectedSession& s) { return s.writes.front().sample <= n; }));
  };
  std::ostringstream out;
  if (rows.size() < started_by(proven) || rows.size() > started_by(written)) {
    out << rows.size() << " rows, but " << started_by(proven) << " sessions had certainly started and "
        << started_by(written) << " at most";
    return out.str();
  }
  for (std::size_t j = 0; j < rows.size(); ++j) {
    const StoredSession& row = rows[j];
    const ExpectedSession& expected = sessions[j];
    out << "row #" << row.id << " (session " << j + 1 << " of " << kApps[expected.app].name << " from sample "
        << expected.writes.front().sample << "): ";
    if (row.exe_key != kApps[expected.app].path || row.started_at != expected.start) {
      out << row.exe_key << " from " << row.started_at << ", expected " << kApps[expected.app].path << " from "
          << expected.start;
      return out.str();
    }
    if (row.duration_seconds != (row.ended_at - row.started_at) / 1000 || !row.project_is_null) {
      out << "duration " << row.duration_seconds << " or project breaks the row rules";
      return out.str();
    }
    // The end the file held after the last proven sample, or any the child wrote later.
    std::size_t first = 0;
    for (std::size_t w = 0; w < expected.writes.size(); ++w) {
      if (expected.writes[w].sample <= proven) first = w;
    }
    bool allowed = false;
    for (std::size_t w = first; w < expected.writes.size() && expected.writes[w].sample <= written; ++w) {
      allowed = allowed || expected.writes[w].end == row.ended_at;
    }
    const bool finished = expected.closed_by != 0 && expected.closed_by <= proven;
    if (!allowed) {
      out << "ends at " << row.ended_at << "; " << (finished ? "finished" : "open") << " after sample " << proven
          << ", it must end at " << expected.writes[first].end;
      for (std::size_t w = first + 1; w < expected.writes.size() && expected.writes[w].sample <= written; ++w) {
        out << " or " << expected.writes[w].end << " (sample " << expected.writes[w].sample << ")";
      }
      return out.str();
    }
    // The open session: behind the last proven sample by less than one extension period.
    if (!finished && expected.writes.front().sample <= proven && expected.writes[first].end == row.ended_at) {
      open_loss = script[proven - 1].now - row.ended_at;
      if (open_loss >= kExtendPeriodMs) {
        out << "open session lost " << open_loss << " ms before sample " << proven;
        return out.str();
      }
    }
    out.str("");
  }
  return {};
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CrashSafety, SigkillMidDayLosesAtMostTheOpenSessionsLastExtension) {
  const std::uint64_t seed = seed_for_run();
  const int kills = long_run() ? 200 : 20;
  std::cout << "crash test: seed " << seed << " (HOURLOOM_TEST_SEED=" << seed << " repeats it), " << kills
            << " kills\n";
  Random random(seed);
  testing::TempDir tmp;
  const auto data_dir = tmp.path() / "data";
  const auto db_path = (data_dir / kDatabaseFileName).string();
  const auto error_file = tmp.path() / "stderr.txt";

  Snapshot before_run;  // what earlier runs left, which no later start may change
  std::int64_t last_id = 0;
  int pending_at_kill = 0;
  int write_in_flight = 0;
  int beyond_proof = 0;
  std::int64_t worst_loss = 0;
  std::size_t samples_proven = 0;
  const auto started = std::chrono::steady_clock::now();

  for (int run = 0; run < kills; ++run) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", run " + std::to_string(run));
    // Each run is a later day, as after a restart.
    const std::int64_t day = 1700006400000 + run * 86400000LL + random.between(0, 3600000);
    const auto script = make_script(random, day, static_cast<std::size_t>(random.between(200, 700)));
    // Half the kills aim at one sample that changes a row, sent alone, so that many
    // land while the child is inside SQLite rather than between statements.
    const bool aim_at_write = random.between(0, 1) == 1;
    std::size_t kill_after = static_cast<std::size_t>(random.between(1, static_cast<std::int64_t>(script.size())));
    if (aim_at_write) {
      std::vector<std::size_t> writing;
      for (const auto& session : expected_sessions(script)) {
        for (const auto& w : session.writes) writing.push_back(w.sample);
      }
      kill_after = writing[static_cast<std::size_t>(random.between(0, static_cast<std::int64_t>(writing.size()) - 1))];
    }

    std::size_t written = 0;
    Snapshot after_kill;
    {
      Child child(data_dir, error_file);
      ASSERT_TRUE(child.write_all(kSetupLines));
      ASSERT_TRUE(child.wait_for(kSetupReplies, false)) << "the child did not start: " << read_text(error_file);
      // Bursts, each answered before the next is sent, so the kill comes during the
      // last one; how long the answered ones took tells how long the last one will.
      std::chrono::nanoseconds answering{0};
      std::size_t answered = 0;
      std::size_t burst = 0;
      while (written < kill_after) {
        const std::size_t left = kill_after - written;
        burst = std::min<std::size_t>(aim_at_write && left > 1 ? left - 1 : left,
                                      static_cast<std::size_t>(random.between(1, 40)));
        std::string text;
        for (std::size_t i = written; i < written + burst; ++i) text += sample_line(script[i]) + kMarkerLine;
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_TRUE(child.write_all(text));
        written += burst;
        if (written < kill_after) {
          ASSERT_TRUE(child.wait_for(static_cast<int>(written), true));
          answering += std::chrono::steady_clock::now() - sent;
          answered += burst;
        }
      }
      const std::chrono::nanoseconds per_sample =
          answered > 0 ? answering / static_cast<std::int64_t>(answered) : std::chrono::nanoseconds(50us);
      // A sample that writes takes a few times as long as the average one.
      const auto span = per_sample * static_cast<std::int64_t>(aim_at_write ? 4 : burst);
      const auto kill_at = std::chrono::steady_clock::now() + span * random.between(0, 1000) / 1000;
      while (std::chrono::steady_clock::now() < kill_at) {
        // A sleep this short would mostly measure the scheduler.
      }
      ASSERT_TRUE(child.kill_and_reap()) << "the child ended by itself: " << read_text(error_file);
      const auto proven = static_cast<std::size_t>(child.markers());
      ASSERT_LE(proven, written);
      if (proven < written) ++pending_at_kill;
      samples_proven += proven;

      // Opened plainly, without the start-up's repair, to see what the kill left.
      auto raw = sqlite::Connection::open(db_path, SQLITE_OPEN_READWRITE);
      ASSERT_TRUE(raw) << raw.error().message;
      auto integrity = raw->prepare("PRAGMA integrity_check");
      ASSERT_TRUE(integrity->step().value());
      ASSERT_EQ(integrity->column_text(0), "ok");
      after_kill = snapshot(*raw);

      // Earlier runs' rows, including the one each left open, are untouched by this run's start and tracker.
      ASSERT_GE(after_kill.sessions.size(), before_run.sessions.size());
      ASSERT_TRUE(std::equal(before_run.sessions.begin(), before_run.sessions.end(), after_kill.sessions.begin()))
          << "a start changed rows an earlier run left";

      std::int64_t loss = -1;
      const auto rows = sessions_after(*raw, last_id);
      ASSERT_EQ(check_run(script, rows, proven, written, loss), "")
          << "killed after " << written << " samples, " << proven << " proven";
      worst_loss = std::max(worst_loss, loss);
      // The kill came while a sample that writes was in flight: its row change may or may not be there.
      const auto sessions = expected_sessions(script);
      if (proven < written && std::ranges::any_of(sessions, [&](const ExpectedSession& session) {
            return std::ranges::any_of(session.writes, [&](const Write& w) { return w.sample == proven + 1; });
          })) {
        ++write_in_flight;
      }
      if (!rows.empty()) {
        const auto& last = sessions[rows.size() - 1];
        const bool unproven_row = last.writes.front().sample > proven;
        const bool unproven_end = std::ranges::any_of(last.writes, [&](const Write& w) {
          return w.sample > proven && w.sample <= written && w.end == rows.back().ended_at;
        });
        if (unproven_row || unproven_end) ++beyond_proof;
      }
    }

    // The next start, as the program does it: the duration repair finds nothing to change.
    {
      auto reopened = open_database(data_dir);
      ASSERT_TRUE(reopened) << reopened.error().message;
      before_run = snapshot(*reopened);
    }
    ASSERT_EQ(before_run.sessions, after_kill.sessions) << "the start-up repair changed sessions the kill left";
    ASSERT_EQ(before_run.applications, after_kill.applications) << "the start-up repair changed applications";
    if (!before_run.sessions.empty()) last_id = before_run.sessions.back().first;
  }

  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  std::cout << "crash test: " << kills << " kills survived in " << elapsed.count() << " ms; " << pending_at_kill
            << " with samples still unanswered (" << write_in_flight << " of them with a row change in flight), "
            << beyond_proof << " with row changes past the last answer; " << samples_proven
            << " samples proven; worst open-session loss " << worst_loss << " ms\n";
}

}  // namespace
}  // namespace hourloom
