// Another program (a database browser, a backup tool) holding the write lock
// of hourloom.db: writers wait the 3000 ms busy timeout, then give up without
// leaving anything half done, and everything works again once the lock is gone.
// Each refused write costs three real seconds, so there are just two of them.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "core/tracker/tracker.hpp"

namespace hourloom {
namespace {

using nlohmann::json;

constexpr std::int64_t kT0 = 1'700'000'000'000;
constexpr std::int64_t kSecond = 1000;

struct Row {
  std::string exe_key;
  std::int64_t started_at;
  std::int64_t ended_at;
  std::int64_t duration_seconds;
  bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << "{" << row.exe_key << ", T0+" << row.started_at - kT0 << ", T0+" << row.ended_at - kT0 << ", "
             << row.duration_seconds << " s}";
}

Row row(const std::string& exe_key, std::int64_t started_at, std::int64_t ended_at) {
  return {exe_key, started_at, ended_at, (ended_at - started_at) / 1000};
}

class LockedDatabase : public AppFixture {
 protected:
  void SetUp() override {
    start({"--minimized"});
    ok("set_tracking_consent", {{"consented", true}});
    app.tracker()->load_initial_settings();
  }

  // One tick a second, both ends included: a longer pause would count as the machine sleeping.
  void tick_every_second(std::int64_t from, std::int64_t to) {
    for (std::int64_t at = from; at <= to; at += kSecond) {
      clock.set(at);
      ASSERT_TRUE(app.tracker()->tick());
    }
  }

  // The other program: a connection of its own that takes the write lock.
  Connection other_connection() {
    auto other = Connection::open((data_dir() / kDatabaseFileName).string(), SQLITE_OPEN_READWRITE);
    if (!other) throw std::runtime_error(other.error().message);
    return std::move(*other);
  }

  // What another connection sees: only what was committed.
  static std::vector<Row> committed_rows(Connection& db) {
    auto statement = db.prepare(
        "SELECT a.exe_key, s.started_at, s.ended_at, s.duration_seconds FROM activity_sessions s "
        "JOIN applications a ON a.id = s.application_id ORDER BY s.started_at, s.id");
    if (!statement) throw std::runtime_error(statement.error().message);
    std::vector<Row> rows;
    while (statement->step().value_or(false))
      rows.push_back({statement->column_text(0), statement->column_int64(1), statement->column_int64(2),
                      statement->column_int64(3)});
    return rows;
  }

  const std::string editor_ = exe_key_for_path("C:\\Tools\\Editor.exe");
  const std::string browser_ = exe_key_for_path("C:\\Tools\\Browser.exe");
};

TEST_F(LockedDatabase, WritersGiveUpAfterTheBusyTimeoutAndRecoverOnceTheLockIsGone) {
  probe.set_foreground("C:\\Tools\\Editor.exe");
  tick_every_second(kT0, kT0 + 30 * kSecond);  // opens the editor's row and extends it to T0+30 s
  Connection other = other_connection();
  const std::vector<Row> stored = {row(editor_, kT0, kT0 + 30 * kSecond)};
  ASSERT_EQ(committed_rows(other), stored);

  ASSERT_TRUE(other.execute_batch("BEGIN IMMEDIATE"));

  // Readers are not held up: write-ahead logging lets them read the last commit.
  EXPECT_EQ(ok("list_apps").size(), 1u);

  // A writing command waits out the busy timeout, reports SQLite's message
  // unchanged, and neither deletes anything nor tells the tracker to forget its row.
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(error("delete_range", {{"from", kT0}, {"to", kT0 + 60 * kSecond}}), "database is locked");
  EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(2900));
  EXPECT_FALSE(app.state().tracker->reset_requested.load());

  // The tracker's extension at T0+60 s is refused the same way and dropped;
  // the tracker carries on with what it decided.
  const auto ticking = std::chrono::steady_clock::now();
  tick_every_second(kT0 + 31 * kSecond, kT0 + 60 * kSecond);
  EXPECT_GE(std::chrono::steady_clock::now() - ticking, std::chrono::milliseconds(2900)) << "the extension was tried";
  EXPECT_EQ(ok("tracker_state")["status"], "active");
  EXPECT_EQ(ok("tracker_state")["appName"], "Editor");

  ASSERT_TRUE(other.execute_batch("ROLLBACK"));
  EXPECT_EQ(committed_rows(other), stored) << "nothing was written or lost while the file was locked";

  // The next tick writes again: the switch closes the editor's row at its exact
  // end and opens the browser's, both committed where another program sees them.
  probe.set_foreground("C:\\Tools\\Browser.exe");
  tick_every_second(kT0 + 61 * kSecond, kT0 + 61 * kSecond);
  EXPECT_EQ(committed_rows(other), (std::vector<Row>{row(editor_, kT0, kT0 + 61 * kSecond),
                                                     row(browser_, kT0 + 61 * kSecond, kT0 + 61 * kSecond)}));

  // And the refused command now succeeds, so its failure left no transaction open.
  ok("delete_range", {{"from", kT0}, {"to", kT0 + 10 * kSecond}});
  EXPECT_EQ(committed_rows(other), (std::vector<Row>{row(editor_, kT0 + 10 * kSecond, kT0 + 61 * kSecond),
                                                     row(browser_, kT0 + 61 * kSecond, kT0 + 61 * kSecond)}));
}

}  // namespace
}  // namespace hourloom
