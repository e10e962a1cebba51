#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/stats/app_index.hpp"
#include "core/stats/day_summary.hpp"
#include "core/stats/range_summary.hpp"
#include "core/storage/database.hpp"

namespace hourloom {

// Another computer's imported sessions, read with their application ids
// mapped onto the merged registry.
struct OtherComputer {
  std::int64_t key = 0;  // its rows' key in the imported tables
  std::string identity;
  std::string name;
  std::int64_t longest_ms = 0;  // no session of it is longer: bounds its window queries
  bool has_sessions = false;
  std::int64_t first_start = 0;  // its sessions lie within [first_start, last_end]
  std::int64_t last_end = 0;
  std::unordered_map<std::int64_t, std::int64_t> app_ids;  // its id -> merged id
};

// The registry of every computer: this computer's applications with their own
// ids, and each application only other computers know under a negative id. An
// application is one row across computers when its display name matches
// case-insensitively; its category is this computer's where it knows it.
struct AllComputers {
  std::string this_name;
  AppIndex apps;
  std::vector<OtherComputer> others;
};

// Reads the registries of this computer and of the imported, not forgotten
// computers (none when nothing was imported).
[[nodiscard]] Result<AllComputers> load_all_computers(Connection& db, std::string this_name);

// A day summary over every computer; times add up across computers. The
// timeline's entries carry the name of the computer they came from.
struct AllDaySummary {
  DaySummary summary;
  std::vector<std::string> timeline_computers;  // beside summary.timeline
};
[[nodiscard]] Result<AllDaySummary> day_summary_all(Connection& db, const AllComputers& all, std::int64_t from,
                                                    std::int64_t to);
[[nodiscard]] Result<RangeSummary> summarize_range_all(Connection& db, const AllComputers& all,
                                                       std::span<const std::int64_t> bounds);
[[nodiscard]] Result<std::vector<std::int64_t>> window_totals_all(Connection& db, const AllComputers& all,
                                                                  std::span<const std::int64_t> bounds);

// Day summaries of one window from several computers, folded into one.
AllDaySummary merge_day_summaries(std::span<const DaySummary> parts, std::span<const std::string> computers);

// The little-endian 64-bit integers another computer's kept days hold their
// numbers in: one row per day rather than one per application and day.
std::vector<std::uint8_t> pack_int64s(std::span<const std::int64_t> values);
std::vector<std::int64_t> unpack_int64s(std::span<const std::uint8_t> bytes);

void to_json(nlohmann::ordered_json& json, const AllDaySummary& summary);

}  // namespace hourloom
