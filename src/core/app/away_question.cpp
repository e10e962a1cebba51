/*
 * Each tick is reduced to one reason for not counting, or none, and a record is written when that
 * reason changes, so a stretch reaches the database only once it has ended. The watcher keeps the
 * open stretch and, separately, the start of an unbroken run of away and locked time, which is
 * what the user is asked about on return. The asked stretch then waits in the shared AwayQuestion
 * until a notification answer stores or dismisses it. The database lock and the question's mutex
 * are taken one after the other, never nested, so the two threads cannot deadlock on them.
 */
#include "core/app/away_question.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/app/application.hpp"
#include "core/app/window_layout.hpp"
#include "core/stats/local_time.hpp"
#include "core/storage/away.hpp"
#include "core/storage/settings.hpp"
#include "core/tracker/session_machine.hpp"

namespace hourloom {

namespace {

constexpr const char* kDismissAction = "dismiss";

struct Label {
  const char* id;
  const char* text;
};
constexpr Label kLabels[] = {{"meeting", "Meeting"}, {"call", "Call"}, {"break", "Break"}};

// Missing consent wins over a pause, and a pause over the status, so a paused tracker on a locked
// screen gives paused. Null means the tick was counted.
const char* reason_of(const TickOutcome& outcome) {
  if (!outcome.consented) return gap_reasons::kOff;
  if (outcome.paused) return gap_reasons::kPaused;
  switch (outcome.status) {
    case TrackerStatus::idle: return gap_reasons::kAway;
    case TrackerStatus::locked: return gap_reasons::kLocked;
    default: return nullptr;
  }
}

bool asks_about(std::string_view reason) { return reason == gap_reasons::kAway || reason == gap_reasons::kLocked; }

std::string clock_text(std::int64_t instant) {
  const auto local = local_date_time(instant);
  // The remainders keep each number within three characters even with a sign, so the text and its
  // terminator fit the 8 bytes.
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", local.hour % 100, local.minute % 100);
  return text;
}

class Watcher {
 public:
  Watcher(AppContext& app, std::shared_ptr<AwayQuestion> question) : app_(app), question_(std::move(question)) {}

  void operator()(const TickOutcome& outcome) {
    const std::int64_t now = outcome.now_ms;
    // A tick long after the last: the computer slept, or the program was held; nothing was counted in between.
    if (last_tick_ && now - *last_tick_ > SessionMachine::kMaxTickGapMs) {
      // The open stretch ends at the last tick seen, so it does not overlap the asleep record.
      // Dropping the run start as well means time asleep is never part of a question.
      close(*last_tick_);
      record(*last_tick_, now, gap_reasons::kAsleep);
      away_run_start_.reset();
    }
    last_tick_ = now;

    const char* reason = reason_of(outcome);
    // Both null is the ordinary counted tick, which ends here without touching the database.
    if (reason == open_reason_) return;
    // Away began at the last input, not when the threshold passed.
    const std::int64_t start = reason == gap_reasons::kAway ? now - outcome.idle_ms : now;
    // With now at 600000 and 300000 ms idle, the old stretch ends and the new one starts at
    // 300000.
    close(start);
    if (reason != nullptr) {
      open_reason_ = reason;
      open_since_ = start;
      // Away from 10:05, locked at 10:20 and back at 10:47 makes two records but one question,
      // 10:05 to 10:47, because the first start is kept.
      if (asks_about(reason) && !away_run_start_) away_run_start_ = start;
      if (!asks_about(reason)) away_run_start_.reset();
      return;
    }
    if (away_run_start_) ask(*away_run_start_, now);
    away_run_start_.reset();
  }

 private:
  void close(std::int64_t at) {
    if (open_reason_ == nullptr) return;
    // A backdated end can fall before the stretch began; it is raised to the start, and record()
    // then drops the empty stretch.
    record(open_since_, std::max(open_since_, at), open_reason_);
    open_reason_ = nullptr;
  }

  void record(std::int64_t start, std::int64_t end, const char* reason) {
    if (end <= start) return;
    auto db = app_.state.db.lock();
    if (!db) return;  // a broken connection: the stretch stays unexplained
    (void)record_gap(**db, start, end, reason);
  }

  void ask(std::int64_t start, std::int64_t end) {
    std::int64_t minutes = 0;
    {
      auto db = app_.state.db.lock();
      if (!db) return;
      minutes = away_question_minutes(get_setting(**db, setting_keys::kAwayQuestionMinutes));
    }
    // Zero minutes turns the question off. With 5 minutes, a stretch of exactly 300000 ms is asked
    // about and 299999 is not.
    if (minutes == 0 || end - start < minutes * kMsPerMinute) return;
    {
      std::lock_guard lock(question_->mutex);
      question_->asked = std::pair{start, end};
    }
    std::vector<NotificationAction> actions;
    for (const auto& label : kLabels) actions.push_back({label.id, label.text});
    actions.push_back({kDismissAction, "Don't count it"});
    app_.desktop.notify(kProductName, "You were away " + away_stretch_text(start, end) + ". What were you doing?",
                        std::move(actions));
    app_.desktop.emit(kAwayQuestionEvent, nlohmann::ordered_json{{"start", start}, {"end", end}});
  }

  AppContext& app_;
  std::shared_ptr<AwayQuestion> question_;
  std::optional<std::int64_t> last_tick_;
  const char* open_reason_ = nullptr;  // one of gap_reasons, compared by address
  std::int64_t open_since_ = 0;
  std::optional<std::int64_t> away_run_start_;  // the start of away and locked stretches back to back
};

}  // namespace

std::string away_stretch_text(std::int64_t start, std::int64_t end) {
  return clock_text(start) + "\u2013" + clock_text(end);
}

TickWatcher away_watcher(AppContext& app, std::shared_ptr<AwayQuestion> question) {
  // Copies of the callable share one Watcher, so the open stretch carries over from tick to tick.
  return [watcher = std::make_shared<Watcher>(app, std::move(question))](const TickOutcome& outcome) { (*watcher)(outcome); };
}

void answer_away_notification(AppContext& app, AwayQuestion& question, std::string_view action_id) {
  std::optional<std::pair<std::int64_t, std::int64_t>> asked;
  {
    std::lock_guard lock(question.mutex);
    asked = question.asked;
  }
  if (!asked) return;
  if (action_id.empty()) {
    show_main_window(app.desktop);
    app.desktop.emit("navigate", "dashboard");
    app.desktop.emit(kAwayQuestionEvent, nlohmann::ordered_json{{"start", asked->first}, {"end", asked->second}});
    return;
  }
  {
    auto db = app.state.db.lock();
    if (!db) return;
    if (action_id == kDismissAction) {
      auto gaps = unanswered_gaps(**db, asked->first, asked->second, 0);
      if (!gaps) return;
      for (const auto& gap : *gaps) (void)dismiss_gap(**db, gap.id);
    } else {
      const char* text = nullptr;
      for (const auto& label : kLabels) {
        if (action_id == label.id) text = label.text;
      }
      if (text == nullptr) return;
      // A failed write returns with the question still standing, so it can be answered again.
      if (!add_away_entry(**db, asked->first, asked->second, text, std::nullopt)) return;
    }
  }
  {
    std::lock_guard lock(question.mutex);
    // The tracker thread may have asked about a newer stretch meanwhile; that one must stay.
    if (question.asked == asked) question.asked.reset();
  }
  app.desktop.emit(kAwayQuestionEvent, nullptr);
}

}  // namespace hourloom
