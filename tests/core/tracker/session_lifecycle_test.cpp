/*
 * Checks which session rows the tracker leaves in the database: when a row opens, when it is
 * extended and at which moment it ends. The tests change the scripted desktop, the shared flags or
 * the stored settings between ticks and read the rows back. A stored setting takes effect only
 * after an initial load or a tick that honours reload_requested. Parameterised suites cover clock
 * gaps, the order of the status rules, the final tick and the idle threshold; the last tests cover
 * deletions and failing writes.
 */
#include <gtest/gtest.h>

#include "core/storage/deletion.hpp"
#include "core/storage/sessions.hpp"
#include "tracker_fixture.hpp"

namespace hourloom::tracker_test {
namespace {

using Sessions = std::vector<SessionRow>;

TEST_F(TrackerTest, OneApplicationIsOneRowExtendedEvery30SecondsAndClosedAtTheSwitch) {
  probe_.set_foreground(kEditorPath);
  for (std::int64_t s = 0; s < 95; ++s) {
    tick_at(kT0 + s * kSecond);
    // Integer division rounds down to the last full 30 s: 59 / 30 * 30 is 30, 60 / 30 * 30 is 60.
    // The stored end therefore lags the clock by up to 29 s until something closes the row.
    const std::int64_t last_extension = kT0 + s / 30 * 30 * kSecond;
    ASSERT_EQ(sessions(), Sessions{row(kEditorKey, kT0, last_extension)}) << "after the tick at T0+" << s << " s";
  }

  probe_.set_foreground(kBrowserPath);
  tick_at(kT0 + 95 * kSecond);

  // The switch writes the exact end, T0+95 s, over the last extension at T0+90 s, and the next
  // session starts in the same millisecond, leaving no hole.
  EXPECT_EQ(sessions(), (Sessions{row(kEditorKey, kT0, kT0 + 95 * kSecond),
                                  row(kBrowserKey, kT0 + 95 * kSecond, kT0 + 95 * kSecond)}));
}

TEST_F(TrackerTest, ExtensionWaitsForAFull30SecondsSinceTheLastOne) {
  // Two neighbouring ticks fall at T0+29.9 s and T0+31.2 s. The wait restarts from the actual
  // extension, so the next one is due at T0+61.2 s, just after the loop's last tick at T0+61.1 s.
  // Counting from T0 instead would have extended the row there.
  probe_.set_foreground(kEditorPath);
  // Ticks drift: 1.3 s apart, so 30 s are reached between two ticks.
  for (std::int64_t at = kT0; at <= kT0 + 62 * kSecond; at += 1300) tick_at(at);
  // Extensions at the first ticks at or past T0+30 s (T0+31.2 s) and 30 s after that (T0+62.4 s, not reached).
  EXPECT_EQ(sessions(), Sessions{row(kEditorKey, kT0, kT0 + 31200)});
}

TEST_F(TrackerTest, IdleClosesAtTheLastInputAndInputStartsANewSession) {
  probe_.set_foreground(kEditorPath);
  const std::int64_t last_input = kT0 + 10 * kSecond;
  for (std::int64_t at = kT0; at <= kT0 + 400 * kSecond; at += kSecond) {
    // Zero until T0+10 s, then growing. Without the max, the negative difference of the earlier
    // ticks would wrap to a huge unsigned idle time.
    probe_.set_idle_ms(static_cast<std::uint32_t>(std::max<std::int64_t>(0, at - last_input)));
    tick_at(at);
  }
  // Back at the keyboard.
  probe_.set_idle_ms(0);
  tick_at(kT0 + 401 * kSecond);

  // Idle time reaches 300 s at T0+310 s. By then the row has been extended to T0+300 s, so closing
  // at the last input moves the stored end back to T0+10 s.
  EXPECT_EQ(sessions(), (Sessions{row(kEditorKey, kT0, last_input),
                                  row(kEditorKey, kT0 + 401 * kSecond, kT0 + 401 * kSecond)}));
}

TEST_F(TrackerTest, ASessionOpenedWhileAlreadyIdleNeverEndsBeforeItsStart) {
  // The last input is at T0; windows come to the front by themselves later.
  const auto tick_idle = [&](std::int64_t at) {
    probe_.set_idle_ms(static_cast<std::uint32_t>(at - kT0));
    tick_at(at);
  };
  probe_.set_foreground(kEditorPath);
  for (std::int64_t at = kT0; at < kT0 + 100 * kSecond; at += kSecond) tick_idle(at);
  probe_.set_foreground(kBrowserPath);
  for (std::int64_t at = kT0 + 100 * kSecond; at < kT0 + 300 * kSecond; at += kSecond) tick_idle(at);
  EXPECT_EQ(published().status, TrackerStatus::active);

  tick_idle(kT0 + 300 * kSecond);
  EXPECT_EQ(published().status, TrackerStatus::idle);
  // Past the threshold, another window change starts nothing.
  probe_.set_foreground(kEditorPath);
  tick_idle(kT0 + 301 * kSecond);
  EXPECT_EQ(published().status, TrackerStatus::idle);

  // At T0+300 s the last input lies at T0, before the browser session began. The end is held at
  // the start, T0+100 s, which replaces the extensions made meanwhile and leaves a row of zero
  // seconds.
  EXPECT_EQ(sessions(), (Sessions{row(kEditorKey, kT0, kT0 + 100 * kSecond),
                                  row(kBrowserKey, kT0 + 100 * kSecond, kT0 + 100 * kSecond)}));
}

struct GapCase {
  const char* name;
  std::int64_t next_tick;  // after ticks every second from T0 to T0+10 s
  Sessions expected;
};

class TickGap : public TrackerTest, public ::testing::WithParamInterface<GapCase> {};

TEST_P(TickGap, ClosesAtThePreviousTickWhenTheClockJumped) {
  probe_.set_foreground(kEditorPath);
  tick_every_second(kT0, kT0 + 10 * kSecond);
  tick_at(GetParam().next_tick);
  EXPECT_EQ(sessions(), GetParam().expected);
}

// The previous tick is at T0+10 s, and a gap is a distance above 15 s or a step backwards. At
// T0+25 s the session goes on, its stored end still T0 because 30 s have not passed. One
// millisecond later the row closes at T0+10 s, the last time a tick saw it, and a new one opens at
// the new time.
INSTANTIATE_TEST_SUITE_P(
    Tracker, TickGap,
    ::testing::Values(
        GapCase{"FifteenSecondsIsNoGap", kT0 + 25 * kSecond, {row(kEditorKey, kT0, kT0)}},
        GapCase{"OneMillisecondMoreIsAGap",
                kT0 + 25 * kSecond + 1,
                {row(kEditorKey, kT0, kT0 + 10 * kSecond),
                 row(kEditorKey, kT0 + 25 * kSecond + 1, kT0 + 25 * kSecond + 1)}},
        GapCase{"AnHourWithTheLidClosed",
                kT0 + 10 * kSecond + 3'600'000,
                {row(kEditorKey, kT0, kT0 + 10 * kSecond),
                 row(kEditorKey, kT0 + 10 * kSecond + 3'600'000, kT0 + 10 * kSecond + 3'600'000)}},
        GapCase{"ClockGoingBackwards",
                kT0 + 5 * kSecond,
                {row(kEditorKey, kT0, kT0 + 10 * kSecond), row(kEditorKey, kT0 + 5 * kSecond, kT0 + 5 * kSecond)}}),
    [](const auto& test) { return std::string(test.param.name); });

enum class Front { editor, browser, none, protected_app };

struct DecisionCase {
  const char* name;
  bool paused;
  bool locked;
  std::uint32_t idle_ms;
  Front front;
  TrackerStatus status;
  bool editor_stays_open;
};

class DecisionOrder : public TrackerTest, public ::testing::WithParamInterface<DecisionCase> {};

// The editor runs from T0; the case's sample arrives at T0+6 s. The browser is excluded.
TEST_P(DecisionOrder, FirstMatchingRuleDecidesAndEndsTheSession) {
  const auto& c = GetParam();
  with_db([](Connection& db) {
    const auto id = insert_application(db, kBrowserKey, "Browser", kBrowserPath, "Browsing", kT0).value();
    ASSERT_TRUE(set_application_excluded(db, id, true));
  });
  // The fixture's constructor loaded the settings before this exclusion existed; without a second
  // load the browser would be recorded as an ordinary application.
  tracker_->load_initial_settings();
  probe_.set_foreground(kEditorPath);
  tick_every_second(kT0, kT0 + 5 * kSecond);

  app_.tracker->paused = c.paused;
  probe_.set_locked(c.locked);
  probe_.set_idle_ms(c.idle_ms);
  switch (c.front) {
    case Front::editor: break;
    case Front::browser: probe_.set_foreground(kBrowserPath); break;
    case Front::none: probe_.set_no_foreground(); break;
    case Front::protected_app: probe_.set_protected_foreground(); break;
  }
  tick_at(kT0 + 6 * kSecond);
  tick_at(kT0 + 7 * kSecond);  // a second tick with the same sample changes nothing

  EXPECT_EQ(published().status, c.status);
  // In the idle case, 300 s without input at T0+6 s point to T0-294 s, so the end is held at T0,
  // the start of the row. The other statuses that end the row do so at the tick itself.
  const std::int64_t idle_close = std::max(kT0, kT0 + 6 * kSecond - c.idle_ms);
  const std::int64_t end = c.status == TrackerStatus::idle ? idle_close : kT0 + 6 * kSecond;
  Sessions expected{c.editor_stays_open ? row(kEditorKey, kT0, kT0) : row(kEditorKey, kT0, end)};
  if (c.front == Front::protected_app && c.status == TrackerStatus::active) {
    expected.push_back(row("::protected", kT0 + 6 * kSecond, kT0 + 6 * kSecond));
  }
  EXPECT_EQ(sessions(), expected);
}

// The first three cases also set the conditions that rank lower, so the order itself is tested:
// the paused one is locked, idle and without a window as well. 299999 ms is the longest idle time
// that the default threshold still counts as active.
INSTANTIATE_TEST_SUITE_P(
    Tracker, DecisionOrder,
    ::testing::Values(
        DecisionCase{"PauseBeatsLock", true, true, 400000, Front::none, TrackerStatus::paused, false},
        DecisionCase{"LockBeatsIdle", false, true, 400000, Front::none, TrackerStatus::locked, false},
        DecisionCase{"IdleBeatsNoWindow", false, false, 300000, Front::none, TrackerStatus::idle, false},
        DecisionCase{"JustUnderTheThresholdIsActive", false, false, 299999, Front::editor, TrackerStatus::active,
                     true},
        DecisionCase{"NoWindowIsUnknown", false, false, 0, Front::none, TrackerStatus::unknown, false},
        DecisionCase{"ExcludedApplication", false, false, 0, Front::browser, TrackerStatus::excluded, false},
        DecisionCase{"ProtectedProcessIsRecorded", false, false, 0, Front::protected_app, TrackerStatus::active,
                     false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(TrackerTest, IdleEndsTheSessionAtTheMomentInputStoppedInsideIt) {
  with_db([](Connection& db) { ASSERT_TRUE(set_setting(db, setting_keys::kIdleThresholdMs, "60000")); });
  tracker_->load_initial_settings();
  probe_.set_foreground(kEditorPath);
  tick_every_second(kT0, kT0 + 100 * kSecond);
  // The scripted idle time jumps from 0 to 60 s, so input stopped at T0+41 s, inside a row already
  // extended to T0+90 s; the close pulls the end back.
  probe_.set_idle_ms(60 * kSecond);
  tick_at(kT0 + 101 * kSecond);
  EXPECT_EQ(sessions(), Sessions{row(kEditorKey, kT0, kT0 + 41 * kSecond)});
}

TEST_F(TrackerTest, WithdrawnConsentClosesAtTheNextTickAndRegainedConsentStartsAgain) {
  probe_.set_foreground(kEditorPath);
  tick_every_second(kT0, kT0 + 5 * kSecond);

  app_.tracker->consented = false;
  tick_at(kT0 + 6 * kSecond);
  tick_every_second(kT0 + 7 * kSecond, kT0 + 60 * kSecond);  // nothing is recorded meanwhile
  EXPECT_EQ(sessions(), Sessions{row(kEditorKey, kT0, kT0 + 6 * kSecond)});

  app_.tracker->consented = true;
  tick_at(kT0 + 61 * kSecond);
  EXPECT_EQ(sessions(), (Sessions{row(kEditorKey, kT0, kT0 + 6 * kSecond),
                                  row(kEditorKey, kT0 + 61 * kSecond, kT0 + 61 * kSecond)}));
}

struct StopCase {
  const char* name;
  std::int64_t stop_tick;  // after ticks every second from T0 to T0+10 s
  std::int64_t end;
};

class Stop : public TrackerTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(Stop, ClosesTheSessionOnTheFinalTickWithoutTheWidgetHook) {
  widget_.enabled = true;
  probe_.set_foreground(kEditorPath);
  tick_every_second(kT0, kT0 + 10 * kSecond);

  // Set only after the last ordinary tick: had the final tick run the widget hook, the flag and
  // the sync count would show it. That tick returns false, so it is driven directly instead of
  // through tick_at, which expects true.
  probe_.set_fullscreen(true);
  app_.tracker->stop_requested = true;
  clock_.set(GetParam().stop_tick);
  EXPECT_FALSE(tracker_->tick());

  EXPECT_EQ(sessions(), Sessions{row(kEditorKey, kT0, GetParam().end)});
  EXPECT_EQ(published().session_start_ms, std::nullopt);
  EXPECT_EQ(published().app_name, std::nullopt);
  EXPECT_FALSE(widget_.fullscreen_foreground);
  EXPECT_EQ(widget_syncs_, 0);
}

// An ordinary tick after a gap closes the row at the previous tick, but the final one counts up to
// 15 s past it. With the previous tick at T0+10 s, a stop at T0+11 s ends there and one at T0+90 s
// ends at T0+25 s.
INSTANTIATE_TEST_SUITE_P(
    Tracker, Stop,
    ::testing::Values(StopCase{"OneSecondLater", kT0 + 11 * kSecond, kT0 + 11 * kSecond},
                      // The machine slept before the final tick: at most 15 s of it count.
                      StopCase{"AfterASleep", kT0 + 90 * kSecond, kT0 + 25 * kSecond}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(TrackerTest, ExcludingTheForegroundApplicationTakesEffectAfterTheReload) {
  probe_.set_foreground(kEditorPath);
  tick_every_second(kT0, kT0 + 5 * kSecond);

  // set_excluded also raises reload_requested, so the next tick reads the exclusion, closes the
  // row at its own time and withholds the name from the published state.
  set_excluded(kEditorKey, true);
  tick_at(kT0 + 6 * kSecond);
  EXPECT_EQ(published().status, TrackerStatus::excluded);
  EXPECT_EQ(published().app_name, std::nullopt);
  tick_every_second(kT0 + 7 * kSecond, kT0 + 40 * kSecond);

  set_excluded(kEditorKey, false);
  tick_at(kT0 + 41 * kSecond);
  EXPECT_EQ(published().status, TrackerStatus::active);
  EXPECT_EQ(sessions(), (Sessions{row(kEditorKey, kT0, kT0 + 6 * kSecond),
                                  row(kEditorKey, kT0 + 41 * kSecond, kT0 + 41 * kSecond)}));
}

TEST_F(TrackerTest, ReloadIsWaitedForUntilTrackingIsConsented) {
  probe_.set_foreground(kEditorPath);
  app_.tracker->consented = false;
  with_db([](Connection& db) { ASSERT_TRUE(set_setting(db, setting_keys::kIdleThresholdMs, "60000")); });
  app_.tracker->reload_requested = true;
  tick_at(kT0);
  EXPECT_TRUE(app_.tracker->reload_requested);

  app_.tracker->consented = true;
  // 60 s counts as idle only under the new threshold, so the status proves that the reload came
  // before the decision within this one tick.
  probe_.set_idle_ms(60 * kSecond);
  tick_at(kT0 + kSecond);
  EXPECT_FALSE(app_.tracker->reload_requested);
  EXPECT_EQ(published().status, TrackerStatus::idle);
}

struct ThresholdCase {
  const char* name;
  std::optional<std::string> stored;
  std::int64_t threshold;
};

class IdleThreshold : public TrackerTest, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(IdleThreshold, UnusableValuesMeanFiveMinutes) {
  const auto& c = GetParam();
  if (c.stored) with_db([&](Connection& db) { ASSERT_TRUE(set_setting(db, setting_keys::kIdleThresholdMs, *c.stored)); });
  tracker_->load_initial_settings();
  probe_.set_foreground(kEditorPath);

  probe_.set_idle_ms(static_cast<std::uint32_t>(c.threshold - 1));
  tick_at(kT0);
  EXPECT_EQ(published().status, TrackerStatus::active);
  probe_.set_idle_ms(static_cast<std::uint32_t>(c.threshold));
  tick_at(kT0 + kSecond);
  EXPECT_EQ(published().status, TrackerStatus::idle);
}

// A number below one minute is replaced by the default, not raised to the minimum: 30000 gives
// 300000. 60000 itself is accepted, and so is a leading plus sign.
INSTANTIATE_TEST_SUITE_P(Tracker, IdleThreshold,
                         ::testing::Values(ThresholdCase{"Missing", std::nullopt, 300000},
                                           ThresholdCase{"BelowOneMinute", "30000", 300000},
                                           ThresholdCase{"NotANumber", "abc", 300000},
                                           ThresholdCase{"Empty", "", 300000},
                                           ThresholdCase{"OneMinute", "60000", 60000},
                                           ThresholdCase{"WithPlusSign", "+120000", 120000}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(TrackerTest, ThresholdChangeAppliesAfterReload) {
  probe_.set_foreground(kEditorPath);
  probe_.set_idle_ms(90 * kSecond);
  tick_at(kT0);
  EXPECT_EQ(published().status, TrackerStatus::active);

  with_db([](Connection& db) { ASSERT_TRUE(set_setting(db, setting_keys::kIdleThresholdMs, "60000")); });
  tick_at(kT0 + kSecond);
  EXPECT_EQ(published().status, TrackerStatus::active) << "read only at start and on request";
  app_.tracker->reload_requested = true;
  tick_at(kT0 + 2 * kSecond);
  EXPECT_EQ(published().status, TrackerStatus::idle);
}

TEST_F(TrackerTest, RegistrationKeepsTheStoredRowAndPublishesTheProbesName) {
  probe_.set_foreground(kEditorPath, "Editor");
  tick_at(kT0);
  with_db([](Connection& db) {
    // A category set by hand is the mark to look for later: if registration overwrote the stored
    // row, it would be gone. The lookup yields a result around an optional id, hence two value()
    // calls.
    ASSERT_TRUE(set_application_category(db, find_application_id(db, kEditorKey).value().value(), "Design"));
  });

  // The executable's description changes; this run keeps the name it saw first.
  probe_.set_foreground(kBrowserPath);
  tick_at(kT0 + kSecond);
  probe_.set_foreground(kEditorPath, "Editor Pro");
  tick_at(kT0 + 2 * kSecond);
  EXPECT_EQ(published().app_name, "Editor");

  // Stopping closes the open session as a real exit would. The flag must be cleared afterwards,
  // because the next tracker shares it and its first tick would stop too.
  app_.tracker->stop_requested = true;
  clock_.set(kT0 + 3 * kSecond);
  EXPECT_FALSE(tracker_->tick());
  app_.tracker->stop_requested = false;
  restart_tracker();
  tick_at(kT0 + 10 * kSecond);
  EXPECT_EQ(published().app_name, "Editor Pro");

  const auto apps = with_db([](Connection& db) { return list_applications(db).value(); });
  ASSERT_EQ(apps.size(), 2u);
  const auto& editor = apps[1];  // by name: Browser, Editor
  EXPECT_EQ(editor.display_name, "Editor");
  EXPECT_EQ(editor.executable_path, kEditorPath);
  EXPECT_EQ(editor.category, "Design");
  EXPECT_EQ(editor.first_seen_at, kT0);
  EXPECT_EQ(sessions().size(), 4u);
}

TEST_F(TrackerTest, ExeKeyLowerCasesNonAsciiAndJoinsPathsDifferingInCase) {
  probe_.set_foreground("C:\\Users\\ÄNNE\\Apps\\Firefox.EXE");
  tick_at(kT0);
  probe_.set_foreground("c:\\users\\äNNE\\APPS\\firefox.exe");
  tick_at(kT0 + kSecond);

  // Both spellings lower-case to one key, including the Ä, so the second tick continues the first
  // session instead of opening another.
  EXPECT_EQ(sessions(), Sessions{row("c:\\users\\änne\\apps\\firefox.exe", kT0, kT0)});
  const auto apps = with_db([](Connection& db) { return list_applications(db).value(); });
  ASSERT_EQ(apps.size(), 1u);
  // The stored path keeps the spelling seen first. No call here sets a category, so Browsing was
  // filled in at registration.
  EXPECT_EQ(apps[0].executable_path, "C:\\Users\\ÄNNE\\Apps\\Firefox.EXE");
  EXPECT_EQ(apps[0].display_name, "Firefox");
  EXPECT_EQ(apps[0].category, "Browsing");
}

// Deletes [from, to] the way the deletion commands do: under the database
// lock, raising the reset flag before the lock is released.
void delete_range_as_command(AppState& app, std::int64_t from, std::int64_t to) {
  // db holds the lock until the function returns, after the flag is up. A tracker that obtains the
  // lock next thus cannot meet the deletion without the reset.
  auto db = app.db.lock();
  ASSERT_TRUE(db);
  ASSERT_TRUE(delete_sessions_in_range(**db, from, to));
  app.tracker->reset_requested = true;
}

TEST_F(TrackerTest, ADeletionDuringATickIsNeverWrittenOver) {
  probe_.set_foreground(kEditorPath);
  tick_every_second(kT0, kT0 + 59 * kSecond);  // extended to T0+30 s

  // The deletion lands after this tick has sampled and decided to extend the
  // row to T0+60 s, but before that write: it must see the reset and drop it.
  probe_.set_after_sample([&] {
    probe_.set_after_sample(nullptr);
    delete_range_as_command(app_, kT0 + 10 * kSecond, kT0 + 40 * kSecond);
  });
  tick_at(kT0 + 60 * kSecond);
  // The deletion shortened the row from T0+30 s to T0+10 s; a late extension would have stretched
  // it to T0+60 s, back over the deleted range.
  EXPECT_EQ(sessions(), Sessions{row(kEditorKey, kT0, kT0 + 10 * kSecond)});
  EXPECT_EQ(published().session_start_ms, std::nullopt);
  EXPECT_EQ(published().app_name, std::nullopt);

  tick_every_second(kT0 + 61 * kSecond, kT0 + 95 * kSecond);
  EXPECT_EQ(sessions(), (Sessions{row(kEditorKey, kT0, kT0 + 10 * kSecond),
                                  row(kEditorKey, kT0 + 61 * kSecond, kT0 + 91 * kSecond)}));
}

TEST_F(TrackerTest, ADeletionBetweenTicksIsNeverWrittenOver) {
  probe_.set_foreground(kEditorPath);
  tick_every_second(kT0, kT0 + 40 * kSecond);
  delete_range_as_command(app_, kT0 + 10 * kSecond, kT0 + 40 * kSecond);

  // This tick uses up the reset and forgets the row without opening another, as the single row at
  // the end shows.
  tick_at(kT0 + 41 * kSecond);
  EXPECT_FALSE(app_.tracker->reset_requested);
  // The close of the forgotten row (idle since T0+35 s) must not be written either.
  probe_.set_idle_ms(300 * kSecond);
  tick_at(kT0 + 42 * kSecond);
  EXPECT_EQ(sessions(), Sessions{row(kEditorKey, kT0, kT0 + 10 * kSecond)});
}

TEST_F(TrackerTest, ASwitchInTheTickOfADeletionKeepsTheNewSession) {
  probe_.set_foreground(kEditorPath);
  tick_every_second(kT0, kT0 + 40 * kSecond);
  probe_.set_after_sample([&] {
    probe_.set_after_sample(nullptr);
    delete_range_as_command(app_, kT0 + 10 * kSecond, kT0 + 40 * kSecond);
  });
  // The switch calls for two writes in one tick: the close of the editor row, dropped because of
  // the reset, and the new browser row, which is kept and extended 30 s later.
  probe_.set_foreground(kBrowserPath);
  tick_at(kT0 + 41 * kSecond);
  EXPECT_EQ(published().session_start_ms, kT0 + 41 * kSecond);
  EXPECT_EQ(published().app_name, "Browser");

  tick_every_second(kT0 + 42 * kSecond, kT0 + 71 * kSecond);
  EXPECT_EQ(sessions(), (Sessions{row(kEditorKey, kT0, kT0 + 10 * kSecond),
                                  row(kBrowserKey, kT0 + 41 * kSecond, kT0 + 71 * kSecond)}));
}

TEST_F(TrackerTest, DeletingAllDataRegistersTheForegroundApplicationAnew) {
  probe_.set_foreground(kEditorPath);
  tick_every_second(kT0, kT0 + 5 * kSecond);
  set_excluded(kEditorKey, true);
  tick_at(kT0 + 6 * kSecond);
  EXPECT_EQ(published().status, TrackerStatus::excluded);

  // Both flags go up while with_db still holds the lock. The exclusion went with the application's
  // row, and the reload makes the tracker forget it too, so the next tick registers the editor
  // again and records it from T0+7 s.
  with_db([&](Connection& db) {
    ASSERT_TRUE(delete_all(db));
    app_.tracker->reset_requested = true;
    app_.tracker->reload_requested = true;
  });
  tick_at(kT0 + 7 * kSecond);

  EXPECT_EQ(published().status, TrackerStatus::active);
  EXPECT_EQ(sessions(), Sessions{row(kEditorKey, kT0 + 7 * kSecond, kT0 + 7 * kSecond)});
  EXPECT_EQ(with_db([](Connection& db) { return find_application_id(db, kEditorKey).value(); }), 1);
}

TEST_F(TrackerTest, AFailedWriteIsDroppedAndLaterWritesGoOn) {
  // A temporary trigger belongs to the connection that creates it, so it has to be made on the one
  // the tracker writes through. It refuses only the editor's sessions; the browser's inserts pass.
  with_db([](Connection& db) {
    ASSERT_TRUE(db.execute_batch(
        "CREATE TEMP TRIGGER refuse_editor BEFORE INSERT ON activity_sessions "
        "WHEN (SELECT exe_key FROM applications WHERE id = NEW.application_id) = 'c:\\tools\\editor.exe' "
        "BEGIN SELECT RAISE(ABORT, 'disk on fire'); END"));
  });
  probe_.set_foreground(kEditorPath);
  tick_every_second(kT0, kT0 + 31 * kSecond);
  EXPECT_EQ(published().status, TrackerStatus::active);
  EXPECT_EQ(published().app_name, std::nullopt);

  probe_.set_foreground(kBrowserPath);
  tick_every_second(kT0 + 32 * kSecond, kT0 + 62 * kSecond);
  EXPECT_EQ(published().app_name, "Browser");
  EXPECT_EQ(sessions(), Sessions{row(kBrowserKey, kT0 + 32 * kSecond, kT0 + 62 * kSecond)});
}

TEST_F(TrackerTest, ABrokenDatabaseLockDiscardsWritesButTheTrackerGoesOn) {
  with_db([](Connection& db) { ASSERT_TRUE(set_setting(db, setting_keys::kIdleThresholdMs, "60000")); });
  app_.db.poison();
  app_.tracker->reset_requested = true;
  restart_tracker();  // cannot read the stored threshold: five minutes

  probe_.set_foreground(kEditorPath);
  probe_.set_idle_ms(60 * kSecond);
  tick_every_second(kT0, kT0 + 40 * kSecond);

  // With 60 s of idle time, an active status proves that the stored threshold was not read. The
  // start stays T0 for all 41 ticks, so one event covers them.
  EXPECT_EQ(published().status, TrackerStatus::active);
  EXPECT_EQ(published().session_start_ms, kT0);
  EXPECT_EQ(published().app_name, std::nullopt);
  EXPECT_EQ(sessions(), Sessions{});
  EXPECT_EQ(events_.size(), 1u);
}

}  // namespace
}  // namespace hourloom::tracker_test
