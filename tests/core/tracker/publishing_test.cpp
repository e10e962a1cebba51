/*
 * Checks what a tick makes visible outside the tracker: the published state, the emitted events
 * and the full-screen flag of the widget. The tests script the desktop, run ticks at chosen times
 * and compare payloads as whole strings, so a changed key order fails as surely as a changed
 * value. An event is expected only when the state differs from the previous one, apart from the
 * first tick, which has nothing to compare with.
 */
#include <gtest/gtest.h>

#include "tracker_fixture.hpp"

namespace hourloom::tracker_test {
namespace {

// Builds the expected payload text. ordered_json keeps insertion order, so these assignments must
// follow the order in which to_json writes its keys. A null pointer or empty optional becomes JSON
// null, not a missing key.
std::string state_json(const char* status, bool consented, bool paused, const char* app_name,
                       std::optional<std::int64_t> session_start) {
  nlohmann::ordered_json json;
  json["status"] = status != nullptr ? nlohmann::ordered_json(status) : nullptr;
  json["consented"] = consented;
  json["paused"] = paused;
  json["appName"] = app_name != nullptr ? nlohmann::ordered_json(app_name) : nullptr;
  json["sessionStartMs"] = session_start ? nlohmann::ordered_json(*session_start) : nullptr;
  return json.dump();
}

TEST_F(TrackerTest, BeforeTheFirstTickTheInitialStateIsPublished) {
  EXPECT_EQ(to_json(published()).dump(),
            R"({"status":null,"consented":false,"paused":false,"appName":null,"sessionStartMs":null})");
  EXPECT_EQ(events_.size(), 0u);
}

TEST_F(TrackerTest, TheFirstTickAlwaysEmitsEvenWithoutConsent) {
  app_.tracker->consented = false;
  tick_at(kT0);
  tick_at(kT0 + kSecond);
  // The state after the first tick equals a default TrackerState, yet it is emitted; the second
  // tick repeats that state and adds no event.
  EXPECT_EQ(event_payloads(), std::vector<std::string>{state_json(nullptr, false, false, nullptr, std::nullopt)});
  EXPECT_EQ(published(), TrackerState{});
}

TEST_F(TrackerTest, TenMinutesInOneApplicationEmitOneEvent) {
  probe_.set_foreground(kEditorPath);
  // 601 ticks extend the stored row many times, but the published state holds only the start of
  // the session, so nothing in it changes after the first.
  tick_every_second(kT0, kT0 + 600 * kSecond);
  EXPECT_EQ(event_payloads(), std::vector<std::string>{state_json("active", true, false, "Editor", kT0)});
  EXPECT_EQ(sessions(), std::vector<SessionRow>{row(kEditorKey, kT0, kT0 + 600 * kSecond)});
}

TEST_F(TrackerTest, EveryChangeOfTheStateEmitsOnce) {
  probe_.set_foreground(kEditorPath, "Editor");
  tick_every_second(kT0, kT0 + 2 * kSecond);

  app_.tracker->paused = true;
  tick_every_second(kT0 + 3 * kSecond, kT0 + 5 * kSecond);
  app_.tracker->consented = false;
  tick_every_second(kT0 + 6 * kSecond, kT0 + 8 * kSecond);
  // Both flags change between two ticks, so one event reports them together, with a new session
  // that starts at T0+9 s.
  app_.tracker->consented = true;
  app_.tracker->paused = false;
  tick_every_second(kT0 + 9 * kSecond, kT0 + 10 * kSecond);
  // Another executable with the same name: only the start time tells them apart.
  probe_.set_foreground(kBrowserPath, "Editor");
  tick_every_second(kT0 + 11 * kSecond, kT0 + 12 * kSecond);
  probe_.set_idle_ms(300 * kSecond);
  tick_every_second(kT0 + 13 * kSecond, kT0 + 14 * kSecond);
  probe_.set_idle_ms(0);
  tick_at(kT0 + 15 * kSecond);

  // Seven states from sixteen ticks. In the third, missing consent outranks the pause: the status
  // is null while the paused flag is still reported.
  EXPECT_EQ(event_payloads(), (std::vector<std::string>{
                                  state_json("active", true, false, "Editor", kT0),
                                  state_json("paused", true, true, nullptr, std::nullopt),
                                  state_json(nullptr, false, true, nullptr, std::nullopt),
                                  state_json("active", true, false, "Editor", kT0 + 9 * kSecond),
                                  state_json("active", true, false, "Editor", kT0 + 11 * kSecond),
                                  state_json("idle", true, false, nullptr, std::nullopt),
                                  state_json("active", true, false, "Editor", kT0 + 15 * kSecond),
                              }));
  EXPECT_EQ(to_json(published()).dump(), state_json("active", true, false, "Editor", kT0 + 15 * kSecond));
}

// An event sink whose delivery fails, as a window that is gone might.
class ThrowingEvents final : public EventSink {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override {
    // Counted before the throw, so that failed deliveries show up in the total.
    ++attempts;
    throw std::runtime_error("window gone");
  }
  int attempts = 0;
};

TEST_F(TrackerTest, AFailedEmissionIsIgnoredAndTheStateStillStored) {
  ThrowingEvents failing;
  Tracker tracker(app_, widget_, probe_, clock_, failing, {});
  probe_.set_foreground(kEditorPath);
  EXPECT_TRUE(tracker.tick());
  EXPECT_TRUE(tracker.tick());

  EXPECT_EQ(failing.attempts, 1);  // the state became the previous one all the same
  EXPECT_EQ(published().app_name, "Editor");
}

struct WidgetStep {
  bool enabled;
  bool fullscreen;
  bool flag;  // fullscreen_foreground after the tick
  int syncs;  // sync_widget calls so far
};

TEST_F(TrackerTest, FullScreenHookFollowsTheForegroundWhileTheWidgetIsEnabled) {
  probe_.set_foreground(kEditorPath);
  // The sync callback runs only when the flag flips: the count goes to 1 on entering full screen,
  // 2 on leaving, 3 on entering again and 4 when the widget is disabled. The last two steps add
  // none.
  const WidgetStep steps[] = {
      {true, false, false, 0},  {true, true, true, 1},    {true, true, true, 1},
      {true, false, false, 2},  {true, true, true, 3},
      {false, true, false, 4},  // disabling the widget clears the flag
      {false, false, false, 4}, {false, true, false, 4},
  };
  std::int64_t at = kT0;
  for (const auto& step : steps) {
    widget_.enabled = step.enabled;
    probe_.set_fullscreen(step.fullscreen);
    tick_at(at += kSecond);
    EXPECT_EQ(widget_.fullscreen_foreground, step.flag) << "at T0+" << (at - kT0) / kSecond << " s";
    EXPECT_EQ(widget_syncs_, step.syncs) << "at T0+" << (at - kT0) / kSecond << " s";
  }
}

TEST_F(TrackerTest, FullScreenHookRunsWithoutConsentToo) {
  app_.tracker->consented = false;
  widget_.enabled = true;
  probe_.set_fullscreen(true);
  tick_at(kT0);
  EXPECT_TRUE(widget_.fullscreen_foreground);
  EXPECT_EQ(widget_syncs_, 1);
}

}  // namespace
}  // namespace hourloom::tracker_test
