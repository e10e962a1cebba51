#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app/app_state.hpp"
#include "core/tracker/probe.hpp"
#include "core/tracker/tracker.hpp"
#include "headless/manual_clock.hpp"
#include "headless/recording_events.hpp"
#include "headless/temp_dir.hpp"

namespace hourloom::testing {

// One stored session: its executable and its bounds in seconds from the day's first tick.
struct RecordedSession {
  std::string executable;
  std::int64_t start_s = 0;
  std::int64_t end_s = 0;
  bool operator==(const RecordedSession&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const RecordedSession& s) {
  return out << "{" << s.executable << ", " << s.start_s << " s to " << s.end_s << " s}";
}

// The real tracker on a real database file, with a real probe, ticked by the
// test on a hand-set clock one second apart, so a scripted day gives the same
// rows whatever desktop the probe asks.
class RecordedDay {
 public:
  static constexpr std::int64_t kStartMs = 1'767'268'800'000;  // 2026-01-01 12:00 UTC

  explicit RecordedDay(ForegroundProbe& probe, bool widget_enabled = false);
  ~RecordedDay();

  // `count` ticks, one second apart.
  void ticks(int count);
  // The program exits: the tracker's last tick closes the current session.
  void finish();

  std::vector<RecordedSession> sessions() const;
  // The day summary of the whole UTC day, with each application named by its file name.
  nlohmann::ordered_json day_summary();
  bool widget_hidden_for_full_screen() const { return widget_.fullscreen_foreground.load(); }

 private:
  TempDir dir_;
  AppState app_;
  WidgetState widget_;
  ManualClock clock_{kStartMs};
  RecordingEvents events_;
  std::unique_ptr<Tracker> tracker_;
};

// One scripted stretch of work, the same on every desktop: `focus(name)` puts
// the window of the program named `name` in front. Gives the day's summary.
nlohmann::ordered_json record_scripted_day(ForegroundProbe& probe, const std::function<void(const std::string&)>& focus);
// The programs the scripted day uses.
inline const std::vector<std::string> kScriptedDayPrograms{"first-client", "second-client"};
// The same day with the scripted probe, which every desktop's day must equal.
nlohmann::ordered_json reference_scripted_day();

}  // namespace hourloom::testing
