#include <span>

#include "core/commands/registry.hpp"
#include "core/stats/day_summary.hpp"
#include "core/stats/range_summary.hpp"
#include "core/stats/window_totals.hpp"

namespace hourloom {

namespace {

using nlohmann::ordered_json;

constexpr std::uint64_t kMaxDayWindowMs = 93'600'000;  // 26 hours: a day with a daylight-saving change and slack
constexpr std::size_t kMaxTotalsBounds = 400;
constexpr std::size_t kMaxSummaryBounds = 93;

// Exact for a < b over the whole 64-bit range, where b - a could overflow.
std::uint64_t distance(std::int64_t a, std::int64_t b) {
  return static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

bool strictly_increasing(std::span<const std::int64_t> bounds) {
  for (std::size_t i = 1; i < bounds.size(); ++i) {
    if (bounds[i] <= bounds[i - 1]) return false;
  }
  return true;
}

bool windows_at_most_a_day(std::span<const std::int64_t> bounds) {
  for (std::size_t i = 1; i < bounds.size(); ++i) {
    if (distance(bounds[i - 1], bounds[i]) > kMaxDayWindowMs) return false;
  }
  return true;
}

CommandResult day_summary_command(AppContext& app, const Args& args) {
  const std::int64_t from = args.integer("from");
  const std::int64_t to = args.integer("to");
  if (to <= from || distance(from, to) > kMaxDayWindowMs) return fail("invalid day range");
  auto db = app.state.db.lock();
  if (!db) return pass_on(db);
  auto summary = day_summary(**db, from, to);
  if (!summary) return pass_on(summary);
  return ordered_json(*summary);
}

CommandResult range_totals_command(AppContext& app, const Args& args) {
  const auto& bounds = args.integers("bounds");
  if (bounds.size() > kMaxTotalsBounds || !strictly_increasing(bounds)) return fail("invalid bounds");
  auto db = app.state.db.lock();
  if (!db) return pass_on(db);
  auto totals = window_totals(**db, bounds);
  if (!totals) return pass_on(totals);
  return ordered_json(*totals);
}

CommandResult range_summary_command(AppContext& app, const Args& args) {
  const auto& bounds = args.integers("bounds");
  if (bounds.size() < 2 || bounds.size() > kMaxSummaryBounds || !strictly_increasing(bounds) ||
      !windows_at_most_a_day(bounds))
    return fail("invalid bounds");
  auto db = app.state.db.lock();
  if (!db) return pass_on(db);
  auto summary = summarize_range(**db, bounds);
  if (!summary) return pass_on(summary);
  return ordered_json(*summary);
}

}  // namespace

void add_stats_commands(std::vector<CommandDef>& registry) {
  registry.push_back({"day_summary", {{"from", ArgType::integer}, {"to", ArgType::integer}}, day_summary_command});
  registry.push_back({"range_totals", {{"bounds", ArgType::integer_array}}, range_totals_command});
  registry.push_back({"range_summary", {{"bounds", ArgType::integer_array}}, range_summary_command});
}

}  // namespace hourloom
