#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/app/context.hpp"
#include "core/tracker/tick_watchers.hpp"

namespace hourloom {

// Told to every page when a stretch away is to be asked about (payload
// {start, end}) and when the question was answered elsewhere (payload null).
inline constexpr const char* kAwayQuestionEvent = "away://question";

// The stretch the last question asked about, shared by the tracker thread
// that asks and the main thread that takes the notification's answer.
struct AwayQuestion {
  std::mutex mutex;
  std::optional<std::pair<std::int64_t, std::int64_t>> asked;  // start, end
};

// Records every stretch the tracker did not count (away, locked, asleep,
// paused, off) as it ends, and on the return from being away or locked for
// at least the setting's minutes, asks once what it was: through a
// notification, and the pages by an event. Runs on the tracker thread.
TickWatcher away_watcher(AppContext& app, std::shared_ptr<AwayQuestion> question);

// The notification's answer: its body opens the dashboard on the question;
// "meeting", "call" and "break" keep the stretch under that label;
// "dismiss" (don't count it) marks it answered. Main thread.
void answer_away_notification(AppContext& app, AwayQuestion& question, std::string_view action_id);

// "10:05–10:47", local time.
std::string away_stretch_text(std::int64_t start, std::int64_t end);

}  // namespace hourloom
