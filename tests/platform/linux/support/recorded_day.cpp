/*
 * Drives a tracker over a temporary database with a clock that moves only when told, then reads
 * back what was stored. The order is ticks, then finish to end the last session, then sessions or
 * day_summary. The scripted day runs that whole sequence for any probe, with a callback to change
 * the foreground program.
 */
#include "recorded_day.hpp"

#include <filesystem>
#include <stdexcept>

#include "core/storage/database.hpp"
#include "core/stats/day_summary.hpp"
#include "headless/scripted_probe.hpp"

namespace hourloom::testing {
namespace {

Connection open_or_throw(const std::filesystem::path& dir) {
  auto db = open_database(dir);
  if (!db) throw std::runtime_error(db.error().message);
  return std::move(*db);
}

}  // namespace

// The members are built in declaration order, so dir_ exists before the database opens in it, and
// tracker_, declared last, is destroyed before the objects it was given.
RecordedDay::RecordedDay(ForegroundProbe& probe, bool widget_enabled)
    : app_(open_or_throw(dir_.path()), std::make_shared<TrackerShared>()) {
  app_.tracker->consented = true;
  widget_.enabled = widget_enabled;
  tracker_ = std::make_unique<Tracker>(app_, widget_, probe, clock_, events_, [] {});
  tracker_->load_initial_settings();
}

RecordedDay::~RecordedDay() = default;

void RecordedDay::ticks(int count) {
  for (int i = 0; i < count; ++i) {
    // Ticking before advancing puts the first tick at kStartMs. After ticks(5) the clock stands at
    // 5 s, where the next tick will fall.
    tracker_->tick();
    clock_.advance(1000);
  }
}

void RecordedDay::finish() {
  // The flag has to be set before the tick that is to act on it.
  app_.tracker->stop_requested = true;
  tracker_->tick();
}

std::vector<RecordedSession> RecordedDay::sessions() const {
  auto db = Connection::open((dir_.path() / kDatabaseFileName).string(), SQLITE_OPEN_READONLY);
  if (!db) throw std::runtime_error(db.error().message);
  auto statement = db->prepare(
      "SELECT a.executable_path, s.started_at, s.ended_at FROM activity_sessions s "
      "JOIN applications a ON a.id = s.application_id ORDER BY s.started_at, s.id");
  if (!statement) throw std::runtime_error(statement.error().message);
  std::vector<RecordedSession> rows;
  while (statement->step().value_or(false)) {
    // A start of kStartMs + 5000 becomes 5; division drops any part of a second.
    rows.push_back({statement->column_text(0), (statement->column_int64(1) - kStartMs) / 1000, (statement->column_int64(2) - kStartMs) / 1000});
  }
  return rows;
}

nlohmann::ordered_json RecordedDay::day_summary() {
  constexpr std::int64_t kDay = 86'400'000;
  // Rounds down to midnight UTC: the start is at noon, so 43,200,000 ms come off.
  const std::int64_t from = kStartMs - kStartMs % kDay;
  auto db = app_.db.lock();
  if (!db) throw std::runtime_error(db.error().message);
  auto summary = hourloom::day_summary(**db, from, from + kDay);
  if (!summary) throw std::runtime_error(summary.error().message);
  nlohmann::ordered_json json = *summary;
  return json;
}

nlohmann::ordered_json record_scripted_day(ForegroundProbe& probe, const std::function<void(const std::string&)>& focus) {
  RecordedDay day(probe);
  const std::string& first = kScriptedDayPrograms[0];
  const std::string& second = kScriptedDayPrograms[1];
  // Focus changes before the ticks, so the first tick of each stretch already sees the new
  // program. The stretches start at 0, 5, 8 and 48 s, and finish ticks at 50 s.
  for (const auto& [name, seconds] : {std::pair{first, 5}, {second, 3}, {first, 40}, {second, 2}}) {
    focus(name);
    day.ticks(seconds);
  }
  day.finish();
  return day.day_summary();
}

nlohmann::ordered_json reference_scripted_day() {
  ScriptedProbe probe;
  return record_scripted_day(probe, [&](const std::string& name) { probe.set_foreground("/opt/scripted/" + name); });
}

}  // namespace hourloom::testing
