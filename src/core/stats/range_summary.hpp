#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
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
  // Consumes the builder; call once, after the last day.
  RangeSummary finish() &&;

 private:
  RangeSummary summary_;
  std::map<std::string, std::int64_t, std::less<>> categories_;
  std::unordered_map<std::int64_t, std::size_t> app_positions_;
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
