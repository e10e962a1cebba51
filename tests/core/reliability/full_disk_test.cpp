// A disk that fills up under the running program: from a chosen write on,
// every write answers SQLITE_FULL. The tracker drops what it cannot write and
// keeps ticking, the commands answer with SQLite's own text, the file stays
// sound, and once space returns everything works again.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/storage/database.hpp"
#include "program.hpp"
#include "simulated_disk.hpp"
#include "headless/demo_data.hpp"
#include "headless/temp_dir.hpp"
#include "verify.hpp"

namespace hourloom::reliability {
namespace {

using nlohmann::json;

constexpr std::int64_t kStart = 1'704'715'200'000;  // 2024-01-08T12:00:00Z
constexpr std::chrono::year_month_day kLastDemoDay{std::chrono::year{2024}, std::chrono::January, std::chrono::day{7}};

const std::string kDiskFull = sqlite3_errstr(SQLITE_FULL);

// Three days of use on the simulated disk, with a session open in the editor.
class FullDisk : public ::testing::Test {
 public:
  FullDisk() {
    {
      auto db = open_or_throw(data_dir(), kSimulatedDiskVfs);
      testing::DemoDataOptions demo;
      demo.last_day = kLastDemoDay;
      demo.days = 3;
      demo.sessions_per_day = testing::kLightSessionsPerDay;
      demo.applications = 10;
      demo.not_after_ms = kStart - kHour;
      if (auto seeded = testing::generate_demo_data(db, demo); !seeded) throw std::runtime_error(seeded.error().message);
    }
    program.emplace(data_dir(), open_or_throw(data_dir(), kSimulatedDiskVfs), kStart);
    program->probe.set_foreground(kPaths[0]);
    ticks(5);
  }

  std::filesystem::path data_dir() const { return dir.path() / "data"; }

  // Ticks `n` seconds of use; every tick must leave the tracker running.
  void ticks(int n) {
    for (int i = 0; i < n; ++i) {
      program->clock.advance(kSecond);
      ASSERT_TRUE(program->tracker->tick()) << "the tracker stopped";
    }
  }

  std::int64_t count(const char* sql) {
    return program->with_db([&](Connection& db) {
      auto statement = db.prepare(sql);
      EXPECT_TRUE(statement) << statement.error().message;
      auto row = statement->step();
      EXPECT_TRUE(row && *row);
      return statement->column_int64(0);
    });
  }
  std::int64_t sessions() { return count("SELECT count(*) FROM activity_sessions"); }
  std::int64_t applications() { return count("SELECT count(*) FROM applications"); }
  std::int64_t sessions_of(const std::string& path) {
    const std::string key = exe_key_for_path(path);
    return program->with_db([&](Connection& db) {
      auto statement = db.prepare(
          "SELECT count(*) FROM activity_sessions s JOIN applications a ON a.id = s.application_id "
          "WHERE a.exe_key = ?1 AND s.started_at >= ?2");
      statement->bind(1, key).bind(2, kStart);
      auto row = statement->step();
      EXPECT_TRUE(row && *row);
      return statement->column_int64(0);
    });
  }
  std::uint64_t fingerprint() {
    return program->with_db([](Connection& db) { return content_fingerprint(db.handle()); });
  }

  void expect_sound() {
    program->with_db([](Connection& db) {
      EXPECT_EQ(integrity_report(db), "ok");
      EXPECT_EQ(foreign_key_violations(db), 0);
      EXPECT_EQ(wrong_durations(db), 0);
      return 0;
    });
  }

  // The error text the command gave, or "" when it succeeded.
  std::string error_of(std::string_view name, const json& args = json::object()) {
    auto result = program->invoke(name, args);
    return result ? std::string() : result.error().message;
  }

  SimulatedDisk disk;
  testing::TempDir dir;
  std::optional<Program> program;
};

TEST_F(FullDisk, TheTrackerDropsItsWritesKeepsRunningAndRecordsAgainOnceSpaceReturns) {
  const auto before = fingerprint();
  disk.fill_up_from(0);
  program->probe.set_foreground(kPaths[1]);
  ticks(120);
  EXPECT_GT(disk.refused_writes(), 0) << "the tracker never tried to write";
  EXPECT_EQ(fingerprint(), before) << "a refused write changed the rows";
  auto state = program->invoke("tracker_state");
  ASSERT_TRUE(state) << state.error().message;
  EXPECT_EQ(state->at("status"), "active");
  expect_sound();

  disk.free_space();
  program->probe.set_foreground(kPaths[2]);
  ticks(65);
  EXPECT_EQ(sessions_of(kPaths[2]), 1) << "nothing recorded after space returned";
  EXPECT_GE(count("SELECT max(ended_at - started_at) FROM activity_sessions WHERE started_at >= 1704715200000"),
            30 * kSecond)
      << "the new session was not extended";
  expect_sound();
}

// The rows of `path`'s sessions since the fixture's start, as (started_at, ended_at).
std::vector<std::pair<std::int64_t, std::int64_t>> spans_of(Program& program, const std::string& path) {
  const std::string key = exe_key_for_path(path);
  return program.with_db([&](Connection& db) {
    auto statement = db.prepare(
        "SELECT s.started_at, s.ended_at FROM activity_sessions s JOIN applications a ON a.id = s.application_id "
        "WHERE a.exe_key = ?1 AND s.started_at >= ?2 ORDER BY s.started_at");
    statement->bind(1, key).bind(2, kStart);
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    for (auto row = statement->step(); row && *row; row = statement->step())
      spans.emplace_back(statement->column_int64(0), statement->column_int64(1));
    return spans;
  });
}

// The first write of a session is refused; the tracker tries it again on each
// tick, so once space returns the session is recorded from the moment it
// started: up to now if it is still running, or to where it ended on that tick.
TEST_F(FullDisk, ASessionWhoseStartWasRefusedIsRecordedFromItsStartOnceSpaceReturns) {
  struct Case {
    const char* name;
    std::uint32_t idle_when_space_returns_ms;
  };
  for (const Case& c : {Case{"still in front", 0}, Case{"left idle 6 minutes ago", static_cast<std::uint32_t>(6 * kMinute)}}) {
    SCOPED_TRACE(c.name);
    const std::string path = c.idle_when_space_returns_ms == 0 ? kPaths[1] : kPaths[2];
    disk.fill_up_from(0);
    program->probe.set_foreground(path);
    const std::int64_t started = program->clock.now_ms() + kSecond;
    ticks(600);
    EXPECT_EQ(spans_of(*program, path).size(), 0u);

    disk.free_space();
    program->probe.set_idle_ms(c.idle_when_space_returns_ms);
    ticks(1);
    const std::int64_t now = program->clock.now_ms();
    const std::int64_t end = now - c.idle_when_space_returns_ms;
    EXPECT_EQ(spans_of(*program, path), (std::vector<std::pair<std::int64_t, std::int64_t>>{{started, end}}));
    expect_sound();

    // From here on it is an ordinary session: extended, and ended by the next change.
    program->probe.set_idle_ms(0);
    ticks(45);
    program->probe.set_foreground(kPaths[3]);
    ticks(1);
    const std::int64_t switched = program->clock.now_ms();
    const auto spans = spans_of(*program, path);
    if (c.idle_when_space_returns_ms == 0) {
      EXPECT_EQ(spans, (std::vector<std::pair<std::int64_t, std::int64_t>>{{started, switched}}));
    } else {
      ASSERT_EQ(spans.size(), 2u) << "back from idle is a new session";
      EXPECT_EQ(spans[0], (std::pair{started, end}));
      EXPECT_EQ(spans[1].second, switched);
    }
  }
}

TEST_F(FullDisk, CommandsAnswerWithTheDatabasesTextAndChangeNothingUntilSpaceReturns) {
  // Friday's working hours, full of sessions.
  const std::int64_t from = kStart - 3 * kDay - 4 * kHour;
  const std::int64_t to = from + 6 * kHour;
  ASSERT_GT(count(("SELECT count(*) FROM activity_sessions WHERE started_at < " + std::to_string(to) +
                   " AND ended_at > " + std::to_string(from))
                      .c_str()),
            10);
  const auto before = fingerprint();
  disk.fill_up_from(0);
  EXPECT_EQ(error_of("delete_range", {{"from", from}, {"to", to}}), kDiskFull);
  EXPECT_EQ(error_of("set_theme", {{"theme", "dark"}}), kDiskFull);
  EXPECT_EQ(error_of("set_app_excluded", {{"id", 1}, {"excluded", true}}), kDiskFull);
  EXPECT_EQ(fingerprint(), before);
  expect_sound();

  disk.free_space();
  EXPECT_EQ(error_of("delete_range", {{"from", from}, {"to", to}}), "");
  EXPECT_EQ(error_of("set_theme", {{"theme", "dark"}}), "");
  EXPECT_NE(fingerprint(), before);
  EXPECT_EQ(count(("SELECT count(*) FROM activity_sessions WHERE started_at < " + std::to_string(to) +
                   " AND ended_at > " + std::to_string(from))
                      .c_str()),
            0);
  expect_sound();
}

// The deletions the user can start, each with a run of writes that must
// take effect all together or not at all.
struct SweptCommand {
  const char* name;
  json args;
};

// The disk fills at each write of the command in turn (its statements, its
// commit and, for delete-all, its VACUUM). Whichever write is refused, the
// rows are as before or as after the command on a roomy disk, the file is
// sound, and once space returns the command works and the tracker records.
TEST(FullDiskPartWay, EachWriteOfADeletionRefusedInTurnLeavesAllOrNothingAndASecondTryWorks) {
  struct Fixture : FullDisk {
    void TestBody() override {}
    // The middle of the first session of at least two seconds from `at` on.
    std::int64_t inside_a_session_from(std::int64_t at) {
      return program->with_db([&](Connection& db) {
        auto statement = db.prepare(
            "SELECT (started_at + ended_at) / 2 FROM activity_sessions WHERE started_at >= ?1 "
            "AND ended_at - started_at >= 2000 ORDER BY started_at LIMIT 1");
        statement->bind(1, at);
        auto row = statement->step();
        EXPECT_TRUE(row && *row);
        return statement->column_int64(0);
      });
    }
  };
  // Friday's working hours, from inside one session to inside another: rows
  // to cut at both ends and to remove between, each its own statement.
  std::int64_t from = 0;
  std::int64_t to = 0;
  {
    Fixture probe_rows;
    from = probe_rows.inside_a_session_from(kStart - 3 * kDay - 3 * kHour);
    to = probe_rows.inside_a_session_from(from + 5 * kHour);
  }
  const SweptCommand commands[] = {
      {"delete_range", {{"from", from}, {"to", to}}},
      {"delete_all_data", json::object()},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.name);
    std::uint64_t done_state = 0;
    std::int64_t writes_needed = 0;
    {
      Fixture roomy;
      const auto writes_before = roomy.disk.writes();
      const auto before = roomy.fingerprint();
      ASSERT_EQ(roomy.error_of(command.name, command.args), "");
      done_state = roomy.fingerprint();
      ASSERT_NE(done_state, before) << "the command changed nothing";
      writes_needed = roomy.disk.writes() - writes_before;
    }
    for (std::int64_t refused_from = 0; refused_from < writes_needed; ++refused_from) {
      SCOPED_TRACE("the disk full from write " + std::to_string(refused_from) + " of " + std::to_string(writes_needed));
      Fixture fixture;
      const auto before = fixture.fingerprint();
      fixture.disk.fill_up_from(refused_from);
      const std::string error = fixture.error_of(command.name, command.args);
      const auto after = fixture.fingerprint();
      if (error.empty()) {
        EXPECT_EQ(after, done_state);  // only a write the command could do without (a checkpoint's) was refused
      } else {
        EXPECT_EQ(error, kDiskFull);
        EXPECT_TRUE(after == before || after == done_state) << "the command took effect in part";
      }
      fixture.expect_sound();

      fixture.disk.free_space();
      EXPECT_EQ(fixture.error_of(command.name, command.args), "");
      EXPECT_EQ(fixture.fingerprint(), done_state);
      fixture.program->probe.set_foreground(kPaths[3]);
      fixture.ticks(3);
      EXPECT_EQ(fixture.sessions_of(kPaths[3]), 1) << "the tracker did not record afterwards";
      fixture.expect_sound();
      if (::testing::Test::HasFailure()) return;
    }
    std::cout << command.name << " took " << writes_needed << " writes; each was refused in turn" << std::endl;
  }
}

}  // namespace
}  // namespace hourloom::reliability
