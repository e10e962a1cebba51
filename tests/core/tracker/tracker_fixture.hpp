/*
 * Runs a Tracker against a real database file with scripted input, so that a test decides what a
 * tick sees and when. TrackerTest owns the shared state, the probe, the clock and the event
 * recorder, and hands references to them to the tracker it builds. A test changes these, calls the
 * tick helpers, then compares the published state, the recorded events or the rows from sessions()
 * with expected values, the rows being built by row().
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/app/app_state.hpp"
#include "core/storage/applications.hpp"
#include "core/storage/database.hpp"
#include "core/storage/settings.hpp"
#include "core/tracker/tracker.hpp"
#include "headless/manual_clock.hpp"
#include "headless/recording_events.hpp"
#include "headless/scripted_probe.hpp"
#include "headless/temp_dir.hpp"

namespace hourloom::tracker_test {

inline constexpr std::int64_t kT0 = 1'700'000'000'000;
inline constexpr std::int64_t kSecond = 1000;

// A key is its path in lower case, so each pair has to be changed together.
inline const std::string kEditorPath = "C:\\Tools\\Editor.exe";
inline const std::string kEditorKey = "c:\\tools\\editor.exe";
inline const std::string kBrowserPath = "C:\\Program Files\\Browser\\Browser.exe";
inline const std::string kBrowserKey = "c:\\program files\\browser\\browser.exe";

// One stored session with its application's key, as read back from the file.
struct SessionRow {
  std::string exe_key;
  std::int64_t started_at = 0;
  std::int64_t ended_at = 0;
  std::int64_t duration_seconds = 0;
  bool operator==(const SessionRow&) const = default;
};

// Prints times relative to T0 in milliseconds, as in T0+30000. Without noshowpos the duration
// would carry a plus sign as well.
inline std::ostream& operator<<(std::ostream& out, const SessionRow& row) {
  return out << "{" << row.exe_key << ", T0" << std::showpos << row.started_at - kT0 << ", T0"
             << row.ended_at - kT0 << std::noshowpos << ", " << row.duration_seconds << " s}";
}

// The division drops fractions, so 31200 ms are expected as 31 s.
inline SessionRow row(const std::string& exe_key, std::int64_t started_at, std::int64_t ended_at) {
  return {exe_key, started_at, ended_at, (ended_at - started_at) / 1000};
}

inline Connection open_or_throw(const std::filesystem::path& dir) {
  auto db = open_database(dir);
  // Thrown, since the ASSERT macros need a void function and this one returns the connection.
  if (!db) throw std::runtime_error(db.error().message);
  return std::move(*db);
}

// A tracker on a real database file, driven tick by tick with a scripted
// desktop and a hand-set clock. Tracking is consented unless a test says otherwise.
class TrackerTest : public ::testing::Test {
 protected:
  TrackerTest() {
    app_.tracker->consented = true;
    tracker_->load_initial_settings();
  }

  std::unique_ptr<Tracker> make_tracker() {
    return std::make_unique<Tracker>(app_, widget_, probe_, clock_, events_, [this] { ++widget_syncs_; });
  }

  // A new tracker thread state, as after a program restart.
  void restart_tracker() {
    tracker_ = make_tracker();
    tracker_->load_initial_settings();
  }

  void tick_at(std::int64_t at) {
    clock_.set(at);
    // Fails on a tick that reports the end, so a test that requests a stop has to call tick()
    // itself.
    EXPECT_TRUE(tracker_->tick());
  }

  // One tick a second, both ends included.
  void tick_every_second(std::int64_t from, std::int64_t to) {
    for (std::int64_t at = from; at <= to; at += kSecond) tick_at(at);
  }

  // Read through a connection of its own, so that it works with a broken lock too.
  std::vector<SessionRow> sessions() const {
    auto db = Connection::open((dir_.path() / kDatabaseFileName).string(), SQLITE_OPEN_READONLY);
    if (!db) throw std::runtime_error(db.error().message);
    // The id breaks ties between sessions with the same start, which keeps the order stable.
    auto statement = db->prepare(
        "SELECT a.exe_key, s.started_at, s.ended_at, s.duration_seconds FROM activity_sessions s "
        "JOIN applications a ON a.id = s.application_id ORDER BY s.started_at, s.id");
    if (!statement) throw std::runtime_error(statement.error().message);
    std::vector<SessionRow> rows;
    while (statement->step().value_or(false)) {
      rows.push_back({statement->column_text(0), statement->column_int64(1), statement->column_int64(2),
                      statement->column_int64(3)});
    }
    return rows;
  }

  // Runs work under the database lock and returns its result by value.
  template <class Work>
  auto with_db(Work work) {
    auto db = app_.db.lock();
    if (!db) throw std::runtime_error(db.error().message);
    return work(**db);
  }

  void set_excluded(const std::string& exe_key, bool excluded) {
    with_db([&](Connection& db) {
      auto id = find_application_id(db, exe_key).value();
      ASSERT_TRUE(id.has_value()) << exe_key;
      ASSERT_TRUE(set_application_excluded(db, *id, excluded));
      app_.tracker->reload_requested = true;
    });
  }

  // Copies the state before the temporary lock goes away at the end of the expression.
  TrackerState published() { return **app_.tracker->published.lock(); }

  std::vector<std::string> event_payloads() const {
    std::vector<std::string> payloads;
    for (const auto& event : events_.events()) {
      EXPECT_EQ(event.name, "tracker://state");
      payloads.push_back(event.payload.dump());
    }
    return payloads;
  }

  // Declaration order matters: app_ opens its database inside dir_, and tracker_ comes last
  // because make_tracker refers to the members above. Destruction runs in reverse, so the tracker
  // goes first.
  testing::TempDir dir_;
  AppState app_{open_or_throw(dir_.path()), std::make_shared<TrackerShared>()};
  WidgetState widget_;
  testing::ScriptedProbe probe_;
  testing::ManualClock clock_{kT0};
  testing::RecordingEvents events_;
  int widget_syncs_ = 0;
  std::unique_ptr<Tracker> tracker_ = make_tracker();
};

}  // namespace hourloom::tracker_test
