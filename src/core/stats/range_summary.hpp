#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/stats/app_index.hpp"
#include "core/stats/day_summary.hpp"

namespace hourloom {

struct CategoryTotal {
  std::string name;
  std::int64_t seconds = 0;
  bool operator==(const CategoryTotal&) const = default;
};

struct DayTotals {
  std::int64_t from = 0;
  std::int64_t total_seconds = 0;
  std::vector<CategoryTotal> categories;  // by name in byte order
  bool operator==(const DayTotals&) const = default;
};

struct RangeSummary {
  std::int64_t total_seconds = 0;
  std::int64_t active_days = 0;
  std::vector<DayTotals> days;            // window order
  std::vector<CategoryTotal> categories;  // ranked
  std::vector<AppTotal> apps;             // ranked
  std::array<std::int64_t, 24> hour_of_day{};  // seconds by local hour, summed over the windows
  bool operator==(const RangeSummary&) const = default;
};

// Folds day summaries, in window order, into a range summary.
class RangeSummaryBuilder {
 public:
  void add(const DaySummary& day);
  // Adds the window a builder has read, with the same seconds, sessions and
  // order of first appearance as adding its day summary, without making one.
  void add(const DaySummaryBuilder& window);
  // Consumes the builder; call once, after the last day.
  RangeSummary finish() &&;

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  std::size_t category_of(std::string_view name);
  // Adds one of the day's applications at its position in summary_.apps (npos for one new to the range).
  void add_app(std::size_t position, std::int64_t app_id, std::string_view name, std::string_view category,
               std::int64_t seconds, std::int64_t sessions);
  void add_hour(std::int64_t hour_start, std::int64_t seconds);
  void end_day(std::int64_t from, std::int64_t total_seconds);

  RangeSummary summary_;
  std::vector<CategoryTotal> categories_;  // in order of first appearance
  std::map<std::string, std::size_t, std::less<>> category_positions_;
  // Each range application's position in summary_.apps, and the position of
  // its category, so the usual day costs one integer lookup per application.
  std::unordered_map<std::int64_t, std::size_t> app_positions_;
  std::vector<std::size_t> app_categories_;  // beside summary_.apps
  std::vector<std::int64_t> day_category_seconds_;  // beside categories_, for the day being added
  std::vector<bool> day_named_;                     // beside categories_
  std::vector<std::size_t> day_categories_;         // the day's categories, in order of first appearance
  std::vector<std::size_t> window_positions_;       // beside the window's applications, for the window being added
};

// Range summary of day summaries given in window order.
RangeSummary summarize_range(std::span<const DaySummary> days);
// Range summary of the windows of strictly increasing bounds (each at most 26 hours),
// with the given registry; the first failing window query ends it.
[[nodiscard]] Result<RangeSummary> summarize_range(Connection& db, std::span<const std::int64_t> bounds, const AppIndex& apps);
// Reads the registry once, then summarises the windows of the bounds.
[[nodiscard]] Result<RangeSummary> summarize_range(Connection& db, std::span<const std::int64_t> bounds);

void to_json(nlohmann::ordered_json& json, const CategoryTotal& category);
void to_json(nlohmann::ordered_json& json, const DayTotals& day);
void to_json(nlohmann::ordered_json& json, const RangeSummary& summary);

}  // namespace hourloom
