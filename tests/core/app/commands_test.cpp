/*
 * Runs commands by name with JSON arguments against an application started afresh for each test,
 * and checks the JSON or error text that comes back along with stored settings, desktop events and
 * tracker flags. Rows are seeded straight through the storage functions under the database lock,
 * and that guard is released before a command runs, because the commands take the same lock. The
 * tracker's atomic flags are read afterwards to see what a command asked of it. Several tests
 * force failures: poisoned locks, rows vanishing mid-command, a competing thread and a refused
 * delete.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app_fixture.hpp"
#include "core/storage/applications.hpp"
#include "core/storage/deletion.hpp"
#include "core/storage/sessions.hpp"

namespace hourloom {
namespace {

using nlohmann::json;

class Commands : public AppFixture {
 protected:
  void SetUp() override { start({"--minimized"}); }

  // Holds the lock until the insert returns, so callers must not already hold it. The final 0
  // comes back as firstSeenAt in list_apps, and value() throws if the insert failed.
  std::int64_t add_app(const std::string& path, const std::string& name) {
    auto db = app.state().db.lock();
    return insert_application(**db, exe_key_for_path(path), name, path, "Other", 0).value();
  }
};

TEST_F(Commands, UndeclaredMembersAreIgnoredAndNothingReturnsNull) {
  EXPECT_EQ(ok("set_theme", {{"theme", "dark"}, {"extra", 1}}), nullptr);
  EXPECT_EQ(setting("theme"), "dark");
  EXPECT_EQ(desktop.events().back().name, "theme");
  EXPECT_EQ(desktop.events().back().payload, "dark");
  EXPECT_EQ(ok("open_dashboard"), nullptr);
  EXPECT_TRUE(desktop.window("main")->visible);
}

TEST_F(Commands, SettingsRoundTrip) {
  const auto fresh = ok("get_settings");
  // Comparing the dumped text pins the key order as well as the values. The path goes through json
  // too, so that backslashes or quotes in it are escaped the same way.
  EXPECT_EQ(fresh.dump(),
            R"({"consented":false,"theme":"system","idleThresholdMinutes":5,"autostart":false,"widget":false,)"
            R"("dataDir":)" + nlohmann::json(data_dir().string()).dump() +
                R"(,"version":"0.1.0","categories":["Development","Browsing","Communication","Design",)"
                R"("Productivity","Entertainment","System","Other"]})");
  ok("set_tracking_consent", {{"consented", true}});
  ok("set_idle_threshold", {{"minutes", 120}});
  ok("set_autostart", {{"enabled", true}});
  ok("set_widget_enabled", {{"enabled", true}});
  ok("set_theme", {{"theme", "light"}});
  const auto changed = ok("get_settings");
  EXPECT_EQ(changed["consented"], true);
  EXPECT_EQ(changed["idleThresholdMinutes"], 120);
  EXPECT_EQ(changed["autostart"], true);
  EXPECT_EQ(changed["widget"], true);
  EXPECT_EQ(changed["theme"], "light");
  // Minutes are stored as milliseconds in text: 120 * 60,000 = 7,200,000.
  EXPECT_EQ(setting("idle_threshold_ms"), "7200000");
  EXPECT_TRUE(app.state().tracker->reload_requested.load());
  EXPECT_TRUE(app.state().tracker->consented.load());
}

TEST_F(Commands, BoundsLimits) {
  json bounds = json::array();
  for (int i = 0; i < 400; ++i) bounds.push_back(i * 1000);
  // Neighbouring bounds form one range each, so 400 bounds give 399 totals. The next value makes
  // 401 and is refused, though it continues the same rising series.
  EXPECT_EQ(ok("range_totals", {{"bounds", bounds}}).size(), 399u);
  bounds.push_back(400'000);
  EXPECT_EQ(error("range_totals", {{"bounds", bounds}}), "invalid bounds");
  EXPECT_EQ(ok("range_totals", {{"bounds", json::array()}}), json::array());
  EXPECT_EQ(ok("range_totals", {{"bounds", json::array({7})}}), json::array());

  json days = json::array();
  // The 64-bit factor matters: 93 * 86,400,000 is 8,035,200,000, too large for a 32-bit int. 94
  // bounds are refused, and dropping the last leaves an accepted 93.
  for (int i = 0; i < 94; ++i) days.push_back(std::int64_t{i} * 86'400'000);
  EXPECT_EQ(error("range_summary", {{"bounds", days}}), "invalid bounds");
  days.erase(days.end() - 1);
  EXPECT_TRUE(app.invoke("range_summary", {{"bounds", days}}).has_value());
  // These spans are 25 and 26 hours. A local day can exceed 24 hours when the clocks go back, so
  // day_summary must not insist on 86,400,000 ms.
  EXPECT_TRUE(app.invoke("day_summary", {{"from", 0}, {"to", 90'000'000}}).has_value());
  EXPECT_TRUE(app.invoke("day_summary", {{"from", 0}, {"to", 93'600'000}}).has_value());
}

TEST_F(Commands, ApplicationsListCategoryAndExclusion) {
  const auto beta = add_app("/opt/beta", "Beta");
  add_app("/opt/alpha", "alpha");
  const auto list = ok("list_apps");
  ASSERT_EQ(list.size(), 2u);
  // Beta was inserted first and its capital B sorts before a lowercase a bytewise, so neither
  // insertion order nor a case-sensitive sort would pass.
  EXPECT_EQ(list[0]["name"], "alpha");
  EXPECT_EQ(list[1].dump(),
            R"({"id":)" + std::to_string(beta) + R"(,"name":"Beta","path":"/opt/beta","category":"Other","excluded":false,"firstSeenAt":0})");
  ok("set_app_category", {{"id", beta}, {"category", "Browsing"}});
  // An id with no row is accepted without an error. Category changes leave the reload flag down,
  // while an exclusion raises it.
  ok("set_app_category", {{"id", 999}, {"category", "Browsing"}});
  EXPECT_FALSE(app.state().tracker->reload_requested.load());
  ok("set_app_excluded", {{"id", beta}, {"excluded", true}});
  EXPECT_TRUE(app.state().tracker->reload_requested.load());
  EXPECT_EQ(ok("list_apps")[1]["category"], "Browsing");
  EXPECT_EQ(ok("list_apps")[1]["excluded"], true);
}

TEST_F(Commands, AppInfoAndTrackerStateBeforeTheFirstTick) {
  EXPECT_EQ(ok("app_info").dump(), R"({"schemaVersion":2,"version":"0.1.0"})");
  EXPECT_EQ(ok("tracker_state").dump(),
            R"({"status":null,"consented":false,"paused":false,"appName":null,"sessionStartMs":null})");
}

// A desktop's probe that had to be chosen says which, and why, beside the version.
TEST_F(Commands, AppInfoNamesTheChosenProbe) {
  class Chosen final : public ForegroundProbe {
   public:
    std::optional<ForegroundApp> read_foreground_app(DisplayNameCache&) override { return std::nullopt; }
    std::uint32_t idle_milliseconds() override { return 0; }
    bool input_desktop_locked() override { return false; }
    bool foreground_covers_monitor() override { return false; }
    ProbeChoice choice() const override { return {"none", "GNOME on Wayland offers no way to read the focused window", "Sign in to X11."}; }
  } chosen;
  // Shares the fixture's fakes except for the probe. chosen is declared first, so it outlives the
  // application that refers to it.
  Application other({desktop, chosen, clock, icons});
  ASSERT_TRUE(other.start({}, false).has_value());
  EXPECT_EQ(other.invoke("app_info", nlohmann::json::object()).value().dump(),
            R"({"schemaVersion":2,"version":"0.1.0","foregroundProbe":{"name":"none",)"
            R"("reason":"GNOME on Wayland offers no way to read the focused window","remedy":"Sign in to X11."}})");
}

TEST_F(Commands, ABrokenLockFailsEveryDatabaseCommandWithTheSameText) {
  app.state().db.poison();
  for (const char* command : {"app_info", "get_settings", "list_apps", "app_icons", "delete_all_data"}) {
    EXPECT_EQ(error(command), "poisoned lock: another task failed inside") << command;
  }
  EXPECT_EQ(error("set_tracking_consent", {{"consented", true}}), "poisoned lock: another task failed inside");
  // The in-memory consent must not change when storing it failed, or the two would disagree.
  EXPECT_FALSE(app.state().tracker->consented.load());
  EXPECT_EQ(ok("set_tracking_paused", {{"paused", true}}), nullptr);
  app.state().tracker->published.poison();
  EXPECT_EQ(error("tracker_state"), "poisoned lock: another task failed inside");
}

TEST_F(Commands, IconsAreExtractedOnceAndEmptyResultsAreNeverRetried) {
  EXPECT_EQ(ok("app_icons"), json::object());
  const auto with_icon = add_app("/opt/with-icon", "With");
  add_app("/opt/without-icon", "Without");
  {
    auto db = app.state().db.lock();
    // A row with an empty path has no file to extract from, so the extractor must not be asked
    // about it.
    ASSERT_TRUE(insert_application(**db, "::protected", "Protected application", "", "Other", 0));
  }
  icons.set("/opt/with-icon", {1, 2, 3, 4});
  const auto first = ok("app_icons");
  // The bytes 1, 2, 3, 4 are AQIDBA== in base64, keyed by row id; the application without an icon
  // is left out.
  EXPECT_EQ(first.dump(), R"({")" + std::to_string(with_icon) + R"(":"AQIDBA=="})");
  EXPECT_EQ(ok("app_icons"), first);
  EXPECT_EQ(icons.asked("/opt/with-icon"), 1);
  EXPECT_EQ(icons.asked("/opt/without-icon"), 1);
  EXPECT_EQ(icons.asked(""), 0);
}

TEST_F(Commands, IconsOfARowDeletedDuringExtractionAreNotAnError) {
  add_app("/opt/a", "A");
  icons.set("/opt/a", {9});
  // Runs while the command holds no lock, between its phases.
  icons.before_extract_ = [this] {
    auto db = app.state().db.lock();
    ASSERT_TRUE(db.has_value()) << "extraction must run without the database lock";
    ASSERT_TRUE((*db)->execute_batch("DELETE FROM applications"));
  };
  EXPECT_EQ(ok("app_icons"), json::object());
}

TEST_F(Commands, DeletionRaisesTheTrackerFlagsBeforeReleasingTheLock) {
  const auto id = add_app("/opt/a", "A");
  {
    auto db = app.state().db.lock();
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(insert_session(**db, id, i * 1000));
  }
  // A second thread spins on the lock; whenever it gets in after a deletion
  // committed, the flags must already be up.
  std::atomic<bool> committed = false, done = false, violated = false;
  // The hook runs inside the commit, while the deleting command still holds the lock. Returning 0
  // lets the commit proceed; any other value would turn it into a rollback.
  sqlite3_commit_hook((*app.state().db.lock())->handle(), [](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); return 0; },
                      &committed);
  std::thread watcher([&] {
    while (!done.load()) {
      auto db = app.state().db.lock();
      if (committed.load() && !app.state().tracker->reset_requested.load()) violated = true;
    }
  });
  for (int i = 0; i < 20; ++i) {
    {
      // Under the lock, as the watcher reads both: it never pairs an old commit with the cleared flag.
      auto db = app.state().db.lock();
      committed = false;
      app.state().tracker->reset_requested.store(false);
    }
    // Each range contains the start of one seeded session, such as 3000 to 3500 for i = 3, so
    // every round has a row to delete.
    ok("delete_range", {{"from", i * 1000}, {"to", i * 1000 + 500}});
  }
  done = true;
  watcher.join();
  EXPECT_FALSE(violated.load());
  {
    auto db = app.state().db.lock();
    // The hook points at a local variable, so it must be gone before this test returns.
    sqlite3_commit_hook((*db)->handle(), nullptr, nullptr);
  }

  app.state().tracker->reset_requested.store(false);
  app.state().tracker->reload_requested.store(false);
  ok("delete_all_data");
  EXPECT_TRUE(app.state().tracker->reset_requested.load());
  EXPECT_TRUE(app.state().tracker->reload_requested.load());
  EXPECT_EQ(ok("list_apps"), json::array());
}

TEST_F(Commands, AFailedCompactionStillTellsTheTracker) {
  add_app("/opt/a", "A");
  // VACUUM cannot run while another statement of the connection is reading.
  auto db = app.state().db.lock();
  auto reader = (*db)->prepare("SELECT 1 UNION ALL SELECT 2");
  // One step leaves the second row unread, which keeps the statement active during the deletion.
  ASSERT_TRUE(reader->step().value());
  bool committed = false;
  // Called directly because the test keeps the lock for its reader. The out parameter reports the
  // commit separately from the result, so a caller can tell that the data is gone even though
  // compaction failed.
  auto result = delete_all(**db, committed);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(committed);
  EXPECT_FALSE((*db)->in_transaction());
}

TEST_F(Commands, FailedRangeDeletionRaisesNoFlag) {
  {
    auto db = app.state().db.lock();
    ASSERT_TRUE((*db)->execute_batch(
        "CREATE TRIGGER refuse BEFORE DELETE ON activity_sessions BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    const auto id = insert_application(**db, "k", "n", "p", "Other", 0).value();
    // The trigger fires per deleted row, so without a session inside 0 to 1000 the command would
    // have nothing to refuse.
    ASSERT_TRUE(insert_session(**db, id, 100));
  }
  EXPECT_EQ(error("delete_range", {{"from", 0}, {"to", 1000}}), "refused");
  EXPECT_FALSE(app.state().tracker->reset_requested.load());
}

}  // namespace
}  // namespace hourloom
