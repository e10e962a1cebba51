/*
 * Works out how much time in a window went to each project, and which applications and stretches
 * make it up. The queries clip rows to the window, and each_row hands them to a callback that sums
 * or collects them. Project sums stay in milliseconds until totals_of names, cuts and sorts them.
 * Over several computers, the local sums come first and the others are added to the same map, once
 * their projects have been matched by name. A failed read ends the call with its error, not with
 * partial totals.
 */
#include "core/stats/project_totals.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "core/stats/day_summary.hpp"
#include "core/storage/projects.hpp"
#include "core/storage/sessions.hpp"
#include "core/text.hpp"

namespace hourloom {

namespace {

// The window query's bounds (see kSessionsInWindow): ?3 lets SQLite read the start index between two ends.
// Summed here rather than grouped by SQLite, which would sort the window's rows first.
constexpr const char* kSessionTotals =
    "SELECT project_id, MIN(ended_at, ?2) - MAX(started_at, ?1) FROM activity_sessions "
    "WHERE started_at >= ?3 AND started_at < ?2 AND ended_at > ?1";
// Away entries without a project are left out here, so away time never reaches the no-project sum.
// It has no ?3, so it is prepared directly and not through window_statement.
constexpr const char* kAwayTotals =
    "SELECT project_id, sum(MIN(ended_at, ?2) - MAX(started_at, ?1)) FROM away_entries "
    "WHERE started_at < ?2 AND ended_at > ?1 AND project_id IS NOT NULL GROUP BY project_id";
// IS ?4 also matches when both sides are NULL, which selects sessions without a project; with = a
// NULL parameter would match no row. HAVING drops applications with only zero-length sessions.
constexpr const char* kApplications =
    "SELECT s.application_id, a.display_name, sum(MIN(s.ended_at, ?2) - MAX(s.started_at, ?1)) AS ms "
    "FROM activity_sessions AS s JOIN applications AS a ON a.id = s.application_id "
    "WHERE s.started_at >= ?3 AND s.started_at < ?2 AND s.ended_at > ?1 AND s.project_id IS ?4 "
    "GROUP BY s.application_id HAVING ms > 0 ORDER BY ms DESC, a.display_name";
// The order by start is what lets project_stretches merge by looking at the last stretch alone.
constexpr const char* kStretches =
    "SELECT project_id, MAX(started_at, ?1), MIN(ended_at, ?2) FROM activity_sessions "
    "WHERE started_at >= ?3 AND started_at < ?2 AND ended_at > ?1 AND project_id IS NOT NULL ORDER BY started_at";

// ms already includes away_ms, so the two must not be added together.
struct Sums {
  std::int64_t ms = 0;
  std::int64_t away_ms = 0;
};

// Binds the window and the lower limit for started_at. That limit must not be later than the start
// of a session still running at `from`, or the session would drop out of the result. A ?4 is left
// for the caller to bind.
Result<sqlite::Statement> window_statement(Connection& db, const char* sql, std::int64_t from, std::int64_t to) {
  auto lowest = earliest_start_across(db, from);
  if (!lowest) return pass_on(lowest);
  auto statement = db.prepare(sql);
  if (!statement) return pass_on(statement);
  statement->bind(1, from).bind(2, to).bind(3, *lowest);
  return statement;
}

// The callback gets the statement placed on the current row and must read its columns before
// returning, as the next step moves on. On an error the earlier rows have already been delivered,
// so callers discard what they gathered.
template <class Row>
Result<void> each_row(sqlite::Statement& statement, Row row) {
  while (true) {
    auto more = statement.step();
    if (!more) return pass_on(more);
    if (!*more) return {};
    row(statement);
  }
}

std::optional<std::int64_t> project_column(const sqlite::Statement& statement) {
  // SQLite reads a NULL integer as 0, which would pass for an id, so NULL is tested first.
  if (statement.column_is_null(0)) return std::nullopt;
  return statement.column_int64(0);
}

}  // namespace

namespace {

using ProjectSums = std::map<std::optional<std::int64_t>, Sums>;

// This computer's time per project in [from, to), in ms.
Result<ProjectSums> this_computer_sums(Connection& db, std::int64_t from, std::int64_t to) {
  ProjectSums sums;
  {
    auto sessions = window_statement(db, kSessionTotals, from, to);
    if (!sessions) return pass_on(sessions);
    // A project's first row creates its sums at zero; sessions without a project gather under the
    // empty key.
    auto done = each_row(*sessions, [&](const sqlite::Statement& s) { sums[project_column(s)].ms += s.column_int64(1); });
    if (!done) return pass_on(done);
  }
  auto away = db.prepare(kAwayTotals);
  if (!away) return pass_on(away);
  away->bind(1, from).bind(2, to);
  auto done = each_row(*away, [&](const sqlite::Statement& s) {
    auto& sum = sums[project_column(s)];
    sum.ms += s.column_int64(1);
    sum.away_ms += s.column_int64(1);
  });
  if (!done) return pass_on(done);
  return sums;
}

// The rows of `sums`, most time first; `projects` names every id in them.
std::vector<ProjectTotal> totals_of(const ProjectSums& sums, const std::vector<Project>& projects) {
  std::vector<ProjectTotal> totals;
  for (const auto& [id, sum] : sums) {
    if (sum.ms == 0) continue;  // only zero-length sessions: no time to show
    // Cut to seconds only after adding up: two sessions of 1,500 ms give 3 s, not 2. The row
    // starts out as "No project" and is overwritten when there is an id.
    ProjectTotal total{id, kNoProjectName, "", false, sum.ms / 1000, sum.away_ms / 1000};
    if (id) {
      const auto project = std::ranges::find(projects, *id, &Project::id);
      if (project == projects.end()) continue;  // gone between the two reads: cannot happen under the lock
      total.name = project->name;
      total.color = project->color;
      total.archived = project->archived;
    }
    totals.push_back(std::move(total));
  }
  // Compares the whole seconds shown, so 5,900 ms and 5,100 ms tie and go by name. Equal names
  // keep the map's id order because the sort is stable.
  std::ranges::stable_sort(totals, [](const ProjectTotal& a, const ProjectTotal& b) {
    if (a.seconds != b.seconds) return a.seconds > b.seconds;
    return a.name < b.name;
  });
  return totals;
}

// For the window 100 to 200, a session from 50 to 120 gives 20; one from 250 to 300 gives 200 -
// 250 = -50, raised to 0.
std::int64_t clipped(std::int64_t start, std::int64_t end, std::int64_t from, std::int64_t to) {
  return std::max<std::int64_t>(0, std::min(end, to) - std::max(start, from));
}

}  // namespace

Result<std::vector<ProjectTotal>> project_totals(Connection& db, std::int64_t from, std::int64_t to) {
  auto sums = this_computer_sums(db, from, to);
  if (!sums) return pass_on(sums);
  auto projects = list_projects(db);
  if (!projects) return pass_on(projects);
  return totals_of(*sums, *projects);
}

Result<std::vector<ProjectTotal>> project_totals_all(Connection& db, const AllComputers& all, std::int64_t from,
                                                     std::int64_t to) {
  auto sums = this_computer_sums(db, from, to);
  if (!sums) return pass_on(sums);
  auto projects = list_projects(db);
  if (!projects) return pass_on(projects);
  // One project across computers when its name matches case-insensitively; a
  // project only other computers know gets a negative id, as such an application does.
  std::unordered_map<std::string, std::int64_t> by_name;
  // try_emplace keeps the first entry, so of two local names differing only in case the first
  // listed receives the other computers' time.
  for (const auto& project : *projects) by_name.try_emplace(unicode_lowercase(project.name), project.id);
  // Counts down across all computers, and new names stay in by_name, so a project that two other
  // computers share gets one negative id.
  std::int64_t next_other_id = -1;
  for (const auto& other : all.others) {
    auto their_projects = other.data->projects();
    if (!their_projects) return pass_on(their_projects);
    std::unordered_map<std::int64_t, std::int64_t> merged;  // their id -> merged id
    for (const auto& project : *their_projects) {
      const auto [at, added] = by_name.try_emplace(unicode_lowercase(project.name), next_other_id);
      if (added) {
        // Added to the list so that totals_of finds a name and colour for the negative id; the
        // first computer to bring the project supplies them.
        projects->push_back({next_other_id, project.name, project.color, project.archived});
        --next_other_id;
      }
      merged.emplace(project.id, at->second);
    }
    // Time without a project is found as a remainder. With 10 min of sessions, 6 of them in
    // projects, and 5 min away, it is 10 - 6 = 4; away time stays out of the subtraction because
    // all_ms counts sessions only.
    std::int64_t all_ms = 0, project_session_ms = 0;
    auto sessions = other.data->for_each_session(
        from, to, [&](std::int64_t, std::int64_t start, std::int64_t end) { all_ms += clipped(start, end, from, to); });
    if (!sessions) return pass_on(sessions);
    auto time = other.data->for_each_project_time(from, to, [&](std::int64_t project, std::int64_t start, std::int64_t end,
                                                                bool away) {
      const auto id = merged.find(project);
      // Session time under an id missing from their list is not counted as project time, so it
      // ends up in the remainder.
      if (id == merged.end()) return;
      const std::int64_t ms = clipped(start, end, from, to);
      auto& sum = (*sums)[id->second];
      sum.ms += ms;
      if (away) sum.away_ms += ms;
      else project_session_ms += ms;
    });
    if (!time) return pass_on(time);
    // The test keeps a negative remainder from reducing the no-project sum.
    if (all_ms > project_session_ms) (*sums)[std::nullopt].ms += all_ms - project_session_ms;
  }
  return totals_of(*sums, *projects);
}

Result<std::vector<ProjectApplication>> project_applications(Connection& db, std::int64_t from, std::int64_t to,
                                                             std::optional<std::int64_t> project) {
  auto statement = window_statement(db, kApplications, from, to);
  if (!statement) return pass_on(statement);
  if (project) statement->bind(4, *project);  // unbound is NULL: no project
  std::vector<ProjectApplication> apps;
  auto done = each_row(*statement, [&](const sqlite::Statement& s) {
    apps.push_back({s.column_int64(0), s.column_text(1), s.column_int64(2) / 1000});
  });
  if (!done) return pass_on(done);
  return apps;
}

Result<std::vector<ProjectStretch>> project_stretches(Connection& db, std::int64_t from, std::int64_t to) {
  auto statement = window_statement(db, kStretches, from, to);
  if (!statement) return pass_on(statement);
  std::vector<ProjectStretch> stretches;
  auto done = each_row(*statement, [&](const sqlite::Statement& s) {
    const ProjectStretch next{s.column_int64(0), s.column_int64(1), s.column_int64(2)};
    // A gap of 1,999 ms merges and one of 2,000 does not; an overlap gives a negative gap and
    // merges too. Another project's stretch in between keeps two stretches of the same project
    // apart.
    if (!stretches.empty() && stretches.back().project_id == next.project_id &&
        next.start - stretches.back().end < kTimelineMergeGapMs) {
      // A session may end before the stretch it joins, so the later end is kept.
      stretches.back().end = std::max(stretches.back().end, next.end);
    } else {
      stretches.push_back(next);
    }
  });
  if (!done) return pass_on(done);
  return stretches;
}

void to_json(nlohmann::ordered_json& json, const ProjectTotal& total) {
  // No project is written as null, so the key is present in every row. Both branches are wrapped
  // because ?: needs a common type.
  json["projectId"] = total.project_id ? nlohmann::ordered_json(*total.project_id) : nlohmann::ordered_json(nullptr);
  json["name"] = total.name;
  json["color"] = total.color;
  json["archived"] = total.archived;
  json["seconds"] = total.seconds;
  json["awaySeconds"] = total.away_seconds;
}

void to_json(nlohmann::ordered_json& json, const ProjectApplication& app) {
  json["appId"] = app.app_id;
  json["name"] = app.name;
  json["seconds"] = app.seconds;
}

// Start and end stay in milliseconds, unlike the seconds of the other two types.
void to_json(nlohmann::ordered_json& json, const ProjectStretch& stretch) {
  json["projectId"] = stretch.project_id;
  json["start"] = stretch.start;
  json["end"] = stretch.end;
}

}  // namespace hourloom
