/*
 * Lets the pages list stretches of away time, say what they were, dismiss them and choose when to
 * be asked. The three list commands share read_window, which checks the range and holds the
 * database lock while a small callback reads and converts the rows. Answering and dismissing lock,
 * write, unlock and then emit kAwayQuestionEvent, so the event goes out only after a successful
 * write. Failures come back as CommandResult errors through pass_on.
 */
#include <string>

#include "core/app/away_question.hpp"
#include "core/app/setting_change.hpp"
#include "core/commands/registry.hpp"
#include "core/storage/away.hpp"
#include "core/storage/projects.hpp"
#include "core/storage/settings.hpp"

namespace hourloom {

namespace {

using nlohmann::ordered_json;

// A window of a day and some: gaps and entries are read a day at a time.
constexpr std::int64_t kMaxAwayWindowMs = 93'600'000;


ordered_json gap_json(const AwayGap& gap) {
  return {{"id", gap.id}, {"start", gap.start}, {"end", gap.end}, {"reason", gap.reason}, {"dismissed", gap.dismissed}};
}

// projectId is written as null when the entry has no project, so the key is there either way. Both
// branches are wrapped in ordered_json because the conditional needs one common type.
ordered_json entry_json(const AwayEntry& entry) {
  return {{"id", entry.id},
          {"start", entry.start},
          {"end", entry.end},
          {"label", entry.label},
          {"projectId", entry.project_id ? ordered_json(*entry.project_id) : ordered_json(nullptr)}};
}

// The limit works out at 26 hours, so a 25-hour local day, when clocks go back, still fits
// (90,000,000 of 93,600,000 ms). A bad range is refused before the lock is taken; the lock then
// lasts until read returns.
template <class Read>
CommandResult read_window(AppContext& app, const Args& args, Read read) {
  const std::int64_t from = args.integer("from");
  const std::int64_t to = args.integer("to");
  if (auto bad = bad_window(from, to, kMaxAwayWindowMs, "the range is longer than a day")) return fail(*bad);
  auto db = app.state.db.lock();
  if (!db) return pass_on(db);
  return read(**db, from, to);
}

// Starting from an explicit array makes an empty vector answer [] and not null.
template <class Item, class Json>
ordered_json json_list(const std::vector<Item>& items, Json json) {
  ordered_json list = ordered_json::array();
  for (const auto& item : items) list.push_back(json(item));
  return list;
}

CommandResult away_gaps_command(AppContext& app, const Args& args) {
  return read_window(app, args, [](Connection& db, std::int64_t from, std::int64_t to) -> CommandResult {
    auto gaps = gaps_in_window(db, from, to);
    if (!gaps) return pass_on(gaps);
    return json_list(*gaps, gap_json);
  });
}

CommandResult away_entries_command(AppContext& app, const Args& args) {
  return read_window(app, args, [](Connection& db, std::int64_t from, std::int64_t to) -> CommandResult {
    auto entries = away_entries_in_window(db, from, to);
    if (!entries) return pass_on(entries);
    return json_list(*entries, entry_json);
  });
}

CommandResult unanswered_away_command(AppContext& app, const Args& args) {
  return read_window(app, args, [](Connection& db, std::int64_t from, std::int64_t to) -> CommandResult {
    const std::int64_t minutes = away_question_minutes(get_setting(db, setting_keys::kAwayQuestionMinutes));
    // Zero minutes ends here with an empty list, so unanswered_gaps is only called with a non-zero
    // duration.
    if (minutes == 0) return ordered_json::array();
    auto gaps = unanswered_gaps(db, from, to, minutes * kMsPerMinute);
    if (!gaps) return pass_on(gaps);
    return json_list(*gaps, gap_json);
  });
}

CommandResult answer_away_command(AppContext& app, const Args& args) {
  // Declared outside the block so the new id outlives the lock, which is released at the block's
  // end, before the event is emitted.
  std::int64_t id = 0;
  {
    auto db = app.state.db.lock();
    if (!db) return pass_on(db);
    auto added = add_away_entry(**db, args.integer("start"), args.integer("end"), args.string("label"),
                                args.optional_integer("projectId"));
    if (!added) return pass_on(added);
    id = *added;
  }
  app.desktop.emit(kAwayQuestionEvent, nullptr);
  return ordered_json{{"id", id}};
}

CommandResult dismiss_away_command(AppContext& app, const Args& args) {
  {
    auto db = app.state.db.lock();
    if (!db) return pass_on(db);
    if (auto done = dismiss_gap(**db, args.integer("id")); !done) return pass_on(done);
  }
  app.desktop.emit(kAwayQuestionEvent, nullptr);
  return null_result();
}

// Emits no event, so the lock can simply last until the return.
CommandResult delete_away_entry_command(AppContext& app, const Args& args) {
  auto db = app.state.db.lock();
  if (!db) return pass_on(db);
  if (auto done = delete_away_entry(**db, args.integer("id")); !done) return pass_on(done);
  return null_result();
}

// Runs the stored setting through away_question_minutes, as unanswered_away_command does, so the
// page is shown the value that command works with.
CommandResult away_settings_command(AppContext& app, const Args&) {
  auto db = app.state.db.lock();
  if (!db) return pass_on(db);
  return ordered_json{{"questionMinutes", away_question_minutes(get_setting(**db, setting_keys::kAwayQuestionMinutes))}};
}

// Takes no lock itself: change_setting is given the whole app rather than an open connection.
CommandResult set_away_question_command(AppContext& app, const Args& args) {
  if (auto changed = change_setting(app, setting_keys::kAwayQuestionMinutes, args.integer("minutes")); !changed)
    return pass_on(changed);
  return null_result();
}

}  // namespace

void add_away_commands(std::vector<CommandDef>& registry) {
  const ArgSpec from{"from", ArgType::integer};
  const ArgSpec to{"to", ArgType::integer};
  const ArgSpec id{"id", ArgType::integer};
  registry.push_back({"away_gaps", {from, to}, away_gaps_command});
  registry.push_back({"away_entries", {from, to}, away_entries_command});
  registry.push_back({"unanswered_away", {from, to}, unanswered_away_command});
  registry.push_back({"answer_away",
                      {{"start", ArgType::integer}, {"end", ArgType::integer}, {"label", ArgType::string},
                       {"projectId", ArgType::integer, true}},
                      answer_away_command});
  registry.push_back({"dismiss_away", {id}, dismiss_away_command});
  registry.push_back({"delete_away_entry", {id}, delete_away_entry_command});
  registry.push_back({"away_settings", {}, away_settings_command});
  registry.push_back({"set_away_question", {{"minutes", ArgType::integer}}, set_away_question_command});
}

}  // namespace hourloom
