/*
 * Answers day summaries, window totals and range summaries, for this computer alone or for all of
 * them. Each command checks its arguments before it takes the database lock, so a bad request
 * never waits for the database. computers_for then gathers the computers to include, and the stats
 * functions work on that set over the same locked connection. Times are 64-bit millisecond values.
 */
#include <span>

#include "core/commands/computers_choice.hpp"
#include "core/commands/registry.hpp"
#include "core/stats/all_computers.hpp"
#include "core/stats/day_summary.hpp"
#include "core/stats/range_summary.hpp"
#include "core/sync/imported.hpp"
#include "core/sync/sync_run.hpp"

namespace hourloom {

namespace {

using nlohmann::ordered_json;

constexpr std::uint64_t kMaxDayWindowMs = 93'600'000;  // 26 hours: a day with a daylight-saving change and slack
constexpr std::size_t kMaxTotalsBounds = 400;
constexpr std::size_t kMaxSummaryBounds = 93;

// Exact for a < b over the whole 64-bit range, where b - a could overflow.
std::uint64_t distance(std::int64_t a, std::int64_t b) {
  // Unsigned subtraction wraps modulo 2^64, which gives the true distance for ordered values: from
  // -5 to 3 it computes 3 - (2^64 - 5), which wraps to 8.
  return static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

// Equal neighbours fail too, so no window is empty. A list of zero or one bound passes because it
// has no pair to compare; a caller that needs a window has to check the size itself.
bool strictly_increasing(std::span<const std::int64_t> bounds) {
  for (std::size_t i = 1; i < bounds.size(); ++i) {
    if (bounds[i] <= bounds[i - 1]) return false;
  }
  return true;
}

// Call it only after strictly_increasing has passed: distance is exact only when the first value
// is the smaller one.
bool windows_at_most_a_day(std::span<const std::int64_t> bounds) {
  for (std::size_t i = 1; i < bounds.size(); ++i) {
    if (distance(bounds[i - 1], bounds[i]) > kMaxDayWindowMs) return false;
  }
  return true;
}

CommandResult day_summary_command(AppContext& app, const Args& args) {
  const std::int64_t from = args.integer("from");
  const std::int64_t to = args.integer("to");
  // The order test comes first, so distance only sees from < to. A window of exactly 93,600,000 ms
  // is accepted and one of 93,600,001 ms is refused.
  if (to <= from || distance(from, to) > kMaxDayWindowMs) return fail("invalid day range");
  const auto computers = read_computers(args);
  if (!computers) return fail(kInvalidComputers);
  auto db = app.state.db.lock();
  if (!db) return pass_on(db);
  // The lock taken above is held until the command returns, so choosing the computers and reading
  // their sessions happen under one lock.
  auto all = computers_for(app, **db, *computers);
  if (!all) return pass_on(all);
  auto merged = day_summary_all(**db, *all, from, to);
  if (!merged) return pass_on(merged);
  // Only the summary of every computer names each stretch's computer.
  if (*computers == Computers::this_computer) return ordered_json(merged->summary);
  return ordered_json(*merged);
}

CommandResult range_totals_command(AppContext& app, const Args& args) {
  const auto& bounds = args.integers("bounds");
  // Windows may be of any length here, and a list with fewer than two bounds passes, unlike in
  // range_summary_command.
  if (bounds.size() > kMaxTotalsBounds || !strictly_increasing(bounds)) return fail("invalid bounds");
  const auto computers = read_computers(args);
  if (!computers) return fail(kInvalidComputers);
  auto db = app.state.db.lock();
  if (!db) return pass_on(db);
  auto all = computers_for(app, **db, *computers);
  if (!all) return pass_on(all);
  auto totals = window_totals_all(**db, *all, bounds);
  if (!totals) return pass_on(totals);
  return ordered_json(*totals);
}

CommandResult range_summary_command(AppContext& app, const Args& args) {
  const auto& bounds = args.integers("bounds");
  // At least one window is required, and 93 bounds make at most 92 windows. The order check stands
  // before the length check, which relies on it.
  if (bounds.size() < 2 || bounds.size() > kMaxSummaryBounds || !strictly_increasing(bounds) ||
      !windows_at_most_a_day(bounds))
    return fail("invalid bounds");
  const auto computers = read_computers(args);
  if (!computers) return fail(kInvalidComputers);
  auto db = app.state.db.lock();
  if (!db) return pass_on(db);
  auto all = computers_for(app, **db, *computers);
  if (!all) return pass_on(all);
  auto summary = summarize_range_all(**db, *all, bounds);
  if (!summary) return pass_on(summary);
  return ordered_json(*summary);
}

}  // namespace

// A missing argument means the same as "this". Any text other than "this" or "all" gives no value,
// which the commands turn into kInvalidComputers.
std::optional<Computers> read_computers(const Args& args) {
  const std::string* devices = args.optional_string("devices");
  if (devices == nullptr || *devices == "this") return Computers::this_computer;
  if (*devices == "all") return Computers::all_computers;
  return std::nullopt;
}

// The caller must already hold the database lock, as nothing is locked here. For this computer
// alone it returns before asking for the data folder or attaching the other computers' data, so a
// failure in either cannot break the plain summaries.
Result<AllComputers> computers_for(AppContext& app, Connection& db, Computers computers) {
  if (computers == Computers::this_computer) return merge_computers(db, std::string(), {});
  const auto data_dir = app.desktop.data_dir();
  if (!data_dir) return pass_on(data_dir);
  if (auto attached = attach_computers(db, *data_dir); !attached) return pass_on(attached);
  auto computer = this_computer(db);
  if (!computer) return pass_on(computer);
  return load_all_computers(db, computer->name);
}

void add_stats_commands(std::vector<CommandDef>& registry) {
  const ArgSpec& devices = kDevicesArg;
  registry.push_back(
      {"day_summary", {{"from", ArgType::integer}, {"to", ArgType::integer}, devices}, day_summary_command});
  registry.push_back({"range_totals", {{"bounds", ArgType::integer_array}, devices}, range_totals_command});
  registry.push_back({"range_summary", {{"bounds", ArgType::integer_array}, devices}, range_summary_command});
}

}  // namespace hourloom
