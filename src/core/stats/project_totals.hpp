#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/stats/all_computers.hpp"
#include "core/storage/database.hpp"

namespace hourloom {

inline constexpr const char* kNoProjectName = "No project";

// One project's time in a window: its sessions' and the away entries given to it.
struct ProjectTotal {
  std::optional<std::int64_t> project_id;  // none: the "No project" row
  std::string name;
  std::string color;  // empty for "No project"
  bool archived = false;
  std::int64_t seconds = 0;       // sessions and away entries together
  std::int64_t away_seconds = 0;  // the away entries' part
  bool operator==(const ProjectTotal&) const = default;
};

// Every project with time in [from, to), clipped to it, most time first;
// time with no project is a row of its own, and away entries without a
// project are not time at all ("Don't count it" and unassigned labels).
[[nodiscard]] Result<std::vector<ProjectTotal>> project_totals(Connection& db, std::int64_t from, std::int64_t to);
// The same over every computer: a project is one row across computers when
// its name matches case-insensitively (this computer's name, colour and id
// where it knows it; a negative id where only others do).
[[nodiscard]] Result<std::vector<ProjectTotal>> project_totals_all(Connection& db, const AllComputers& all,
                                                                   std::int64_t from, std::int64_t to);

struct ProjectApplication {
  std::int64_t app_id = 0;
  std::string name;
  std::int64_t seconds = 0;
  bool operator==(const ProjectApplication&) const = default;
};

// The applications of one project's (none: no project's) time in [from, to), most time first.
[[nodiscard]] Result<std::vector<ProjectApplication>> project_applications(Connection& db, std::int64_t from,
                                                                           std::int64_t to,
                                                                           std::optional<std::int64_t> project);

// A stretch of one project's time, with neighbours of the same project closer
// than two seconds merged, for the timeline's band.
struct ProjectStretch {
  std::int64_t project_id = 0;
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool operator==(const ProjectStretch&) const = default;
};
[[nodiscard]] Result<std::vector<ProjectStretch>> project_stretches(Connection& db, std::int64_t from, std::int64_t to);

void to_json(nlohmann::ordered_json& json, const ProjectTotal& total);
void to_json(nlohmann::ordered_json& json, const ProjectApplication& app);
void to_json(nlohmann::ordered_json& json, const ProjectStretch& stretch);

}  // namespace hourloom
