#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/database.hpp"

namespace hourloom {

inline constexpr std::size_t kMaxProjectNameBytes = 100;

struct Project {
  std::int64_t id = 0;
  std::string name;
  std::string color;  // #rrggbb, lower case
  bool archived = false;
  std::int64_t created_at = 0;
  bool operator==(const Project&) const = default;
};

// The name as stored (trimmed of white space), or why it cannot be one.
[[nodiscard]] Result<std::string> project_name(std::string_view name);
// The colour as stored (#rrggbb in lower case), or why it cannot be one.
[[nodiscard]] Result<std::string> project_color(std::string_view color);

// Names are unique regardless of case, as the same client typed twice is one project.
[[nodiscard]] Result<std::int64_t> create_project(Connection& db, std::string_view name, std::string_view color,
                                                  std::int64_t now_ms);
[[nodiscard]] Result<void> rename_project(Connection& db, std::int64_t id, std::string_view name);
[[nodiscard]] Result<void> recolor_project(Connection& db, std::int64_t id, std::string_view color);
// Archived projects are left out of pickers but kept, with their time, in reports.
[[nodiscard]] Result<void> set_project_archived(Connection& db, std::int64_t id, bool archived);
// Its sessions and away entries keep their time with no project; its rules go.
[[nodiscard]] Result<void> delete_project(Connection& db, std::int64_t id);
// Every project, archived too, by name regardless of case.
[[nodiscard]] Result<std::vector<Project>> list_projects(Connection& db);
// At most `limit` projects to offer in a short picker: not archived, the one
// most recently given time first, then those never given any, newest first.
[[nodiscard]] Result<std::vector<Project>> recent_projects(Connection& db, std::int64_t limit);
// Fails with "unknown project" when there is no such project.
[[nodiscard]] Result<Project> find_project(Connection& db, std::int64_t id);

// Gives the time in [from, to] to `project` (none: to no project). Sessions
// running across `from` or `to` are split there, as deleting the range splits
// them, and each part keeps its application and its times; sessions inside,
// zero-length ones on an edge included, take the project. Returns the
// milliseconds whose project changed. Requires from < to.
[[nodiscard]] Result<std::int64_t> assign_project(Connection& db, std::int64_t from, std::int64_t to,
                                                  std::optional<std::int64_t> project);

// Default projects: an application's, and a category's for its applications
// without one of their own. None removes the rule.
[[nodiscard]] Result<void> set_application_project(Connection& db, std::int64_t application_id,
                                                   std::optional<std::int64_t> project);
[[nodiscard]] Result<void> set_category_project(Connection& db, std::string_view category,
                                                std::optional<std::int64_t> project);
struct ProjectRules {
  std::vector<std::pair<std::int64_t, std::int64_t>> applications;  // application id, project id
  std::vector<std::pair<std::string, std::int64_t>> categories;      // category, project id
};
[[nodiscard]] Result<ProjectRules> project_rules(Connection& db);
// Gives the sessions in [from, to] of applications with a rule the rule's
// project, splitting at the edges as assign_project does. Sessions without a
// rule keep theirs. Returns the milliseconds whose project changed.
[[nodiscard]] Result<std::int64_t> apply_project_rules(Connection& db, std::int64_t from, std::int64_t to);

// The project every new session gets until `until_ms` (the end of the day it
// was chosen on), over any rule; none clears it.
[[nodiscard]] Result<void> set_current_project(Connection& db, std::optional<std::int64_t> project, std::int64_t until_ms);
// The current project at `now_ms`, if one was chosen and its day has not ended.
[[nodiscard]] Result<std::optional<Project>> current_project(Connection& db, std::int64_t now_ms);
// The same with the moment it lapses, for whoever must notice that.
struct ChosenProject {
  Project project;
  std::int64_t until_ms = 0;
};
[[nodiscard]] Result<std::optional<ChosenProject>> chosen_project(Connection& db, std::int64_t now_ms);

// Strict UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
// Names and labels go back to the pages as JSON, which carries nothing else.
bool is_utf8_text(std::string_view text);

// Why a range given by a caller cannot be used, or nothing.
std::optional<std::string> bad_range(std::int64_t from, std::int64_t to);
// The same for a range a command reads, which may also be at most `longest_ms` long (else `too_long`).
std::optional<std::string> bad_window(std::int64_t from, std::int64_t to, std::int64_t longest_ms, std::string_view too_long);

}  // namespace hourloom
