#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/stats/app_index.hpp"
#include "core/storage/sessions.hpp"

namespace hourloom {

inline constexpr std::int64_t kHourMs = 3'600'000;
// Sessions of one application this close together read as one stretch.
inline constexpr std::int64_t kTimelineMergeGapMs = 2'000;
inline constexpr const char* kUnknownAppName = "Unknown";
inline constexpr const char* kUnknownAppCategory = "Other";

struct AppTotal {
  std::int64_t app_id = 0;
  std::string name;
  std::string category;
  std::int64_t seconds = 0;
  std::int64_t sessions = 0;  // stored rows touching the window, not merged stretches
  bool operator==(const AppTotal&) const = default;
};

struct TimelineEntry {
  std::int64_t app_id = 0;
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool operator==(const TimelineEntry&) const = default;
};

struct LongestStretch {
  std::int64_t app_id = 0;
  std::string name;
  std::int64_t seconds = 0;
  std::int64_t start = 0;
  bool operator==(const LongestStretch&) const = default;
};

struct DaySummary {
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::int64_t total_seconds = 0;
  std::int64_t switches = 0;
  std::optional<LongestStretch> longest;
  std::vector<AppTotal> apps;           // ranked
  std::vector<std::int64_t> hourly;     // seconds per elapsed hour from `from`
  std::vector<TimelineEntry> timeline;  // merged stretches in time order
  bool operator==(const DaySummary&) const = default;
};

// Number of elapsed-hour buckets of [from, to): its length rounded up to whole hours.
std::size_t hour_bucket_count(std::int64_t from, std::int64_t to);

// Adds [start, end), which lies inside a window starting at `from`, to the
// window's milliseconds per elapsed hour (what lies past the last bucket is dropped).
void add_to_hour_buckets(std::span<std::int64_t> bucket_ms, std::int64_t from, std::int64_t start, std::int64_t end);

// Accumulates the clipped sessions of one window, in the window query's order,
// without needing them collected first.
class DaySummaryBuilder {
 public:
  struct AppAccumulator {
    std::int64_t app_id;
    std::int64_t ms;
    std::int64_t sessions;
  };

  // The index must outlive the builder.
  DaySummaryBuilder(std::int64_t from, std::int64_t to, const AppIndex& apps);
  void add(const ClippedSession& session);
  // Consumes the builder; call once, after the last session.
  DaySummary finish() &&;

  // A builder that only totals, for a range that reads one window after
  // another: no timeline (finish() would have no longest stretch or
  // switches), and its storage is kept from one window to the next.
  static DaySummaryBuilder totals_only(const AppIndex& apps);
  // Starts over on [from, to), as a new builder would.
  void restart(std::int64_t from, std::int64_t to);
  std::int64_t from() const { return from_; }
  std::int64_t total_ms() const { return total_ms_; }
  std::span<const std::int64_t> hour_ms() const { return bucket_ms_; }
  const AppIndex& apps() const { return *apps_; }
  // In order of first appearance in the window.
  std::span<const AppAccumulator> app_totals() const { return accumulators_; }

 private:

  AppAccumulator& accumulator_for(std::int64_t app_id);
  void add_to_buckets(std::int64_t start, std::int64_t end);
  void add_to_timeline(std::int64_t app_id, std::int64_t start, std::int64_t end);

  std::int64_t from_;
  std::int64_t to_;
  const AppIndex* apps_;
  std::int64_t total_ms_ = 0;
  std::vector<std::int64_t> bucket_ms_;
  std::vector<std::uint32_t> accumulator_by_slot_;  // accumulator position + 1, 0 for none
  std::vector<AppAccumulator> accumulators_;        // in order of first appearance
  std::vector<TimelineEntry> timeline_;
  bool keep_timeline_ = true;
};

// Summary of [from, to) (from < to) from its clipped sessions in window-query order.
DaySummary summarize_day(std::int64_t from, std::int64_t to, const std::vector<ClippedSession>& sessions,
                         const AppIndex& apps);
// Runs the window query for [from, to) and summarises it with the given registry.
[[nodiscard]] Result<DaySummary> day_summary(Connection& db, std::int64_t from, std::int64_t to, const AppIndex& apps);
// Reads the registry, runs the window query for [from, to) and summarises it.
[[nodiscard]] Result<DaySummary> day_summary(Connection& db, std::int64_t from, std::int64_t to);

void to_json(nlohmann::ordered_json& json, const AppTotal& app);
void to_json(nlohmann::ordered_json& json, const TimelineEntry& entry);
void to_json(nlohmann::ordered_json& json, const LongestStretch& longest);
void to_json(nlohmann::ordered_json& json, const DaySummary& summary);

}  // namespace hourloom
