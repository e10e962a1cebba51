/*
 * Lets the pages manage projects, give recorded time to them by hand or by rule, choose the
 * current project and read totals per project. Changes go through change_projects, mostly by way
 * of simple_change, which runs a callback under the database lock and, if it succeeds, notifies
 * the pages and the tray once the lock is released. Totals, applications and the timeline go
 * through read_window, which checks the range before locking, and as_json, which turns a storage
 * result into an answer. The remaining reads lock the database themselves and notify nobody.
 */
#include <chrono>
#include <string>

#include "core/app/tray.hpp"
#include "core/commands/computers_choice.hpp"
#include "core/commands/registry.hpp"
#include "core/stats/local_time.hpp"
#include "core/stats/project_totals.hpp"
#include "core/storage/projects.hpp"
#include "core/tracker/categories.hpp"

namespace hourloom {

namespace {

using nlohmann::ordered_json;

// Told to every page when a project, a rule or the current project changed, so pickers and totals reread.
constexpr const char* kProjectsChangedEvent = "projects://changed";
// The longest window a totals command reads: a year and a leap day, with slack.
constexpr std::int64_t kMaxRangeMs = 367LL * 24 * 3'600'000;

ordered_json project_json(const Project& project) {
  return {{"id", project.id}, {"name", project.name}, {"color", project.color}, {"archived", project.archived}};
}


// Runs a change under the database lock, then tells the pages (and the tray, whose tooltip names the current project).
template <class Change>
CommandResult change_projects(AppContext& app, Change change) {
  // Kept outside the block so the answer survives the release of the lock. The notifications below
  // are then made without this command holding the database, and a failed change has already
  // returned, so it announces nothing.
  ordered_json answer;
  {
    auto db = app.state.db.lock();
    if (!db) return pass_on(db);
    auto done = change(**db);
    if (!done) return pass_on(done);
    answer = std::move(*done);
  }
  app.desktop.emit(kProjectsChangedEvent, nullptr);
  refresh_tray(app);
  return answer;
}

CommandResult list_projects_command(AppContext& app, const Args&) {
  auto db = app.state.db.lock();
  if (!db) return pass_on(db);
  auto projects = list_projects(**db);
  if (!projects) return pass_on(projects);
  ordered_json list = ordered_json::array();
  for (const auto& project : *projects) list.push_back(project_json(project));
  return list;
}

// The new project is read back by its id, so the page receives the stored row and not an echo of
// its own arguments. Both steps run under the same lock.
CommandResult create_project_command(AppContext& app, const Args& args) {
  return change_projects(app, [&](Connection& db) -> CommandResult {
    auto id = create_project(db, args.string("name"), args.string("color"), app.clock.now_ms());
    if (!id) return pass_on(id);
    auto project = find_project(db, *id);
    if (!project) return pass_on(project);
    return project_json(*project);
  });
}

// Adapts a change that yields only success or failure to change_projects, which expects a JSON
// answer; success becomes null. Capturing by reference is sound here and in the callers because
// the callback runs before change_projects returns and is not kept.
template <class Change>
CommandResult simple_change(AppContext& app, Change change) {
  return change_projects(app, [&](Connection& db) -> CommandResult {
    if (auto done = change(db); !done) return pass_on(done);
    return null_result();
  });
}

CommandResult rename_project_command(AppContext& app, const Args& args) {
  return simple_change(app, [&](Connection& db) { return rename_project(db, args.integer("id"), args.string("name")); });
}

CommandResult recolor_project_command(AppContext& app, const Args& args) {
  return simple_change(app, [&](Connection& db) { return recolor_project(db, args.integer("id"), args.string("color")); });
}

CommandResult archive_project_command(AppContext& app, const Args& args) {
  return simple_change(app,
                       [&](Connection& db) { return set_project_archived(db, args.integer("id"), args.boolean("archived")); });
}

CommandResult delete_project_command(AppContext& app, const Args& args) {
  return simple_change(app, [&](Connection& db) { return delete_project(db, args.integer("id")); });
}

// Whole seconds, with the rest cut off: 1,999 ms is reported as 1, and a change of 999 ms as 0.
ordered_json changed_seconds(std::int64_t ms) { return {{"changedSeconds", ms / 1000}}; }

// A projectId left out reaches assign_project as an empty optional, not as an id of 0. The amount
// changed comes back in milliseconds and is answered in seconds.
CommandResult assign_project_command(AppContext& app, const Args& args) {
  return change_projects(app, [&](Connection& db) -> CommandResult {
    auto changed = assign_project(db, args.integer("from"), args.integer("to"), args.optional_integer("projectId"));
    if (!changed) return pass_on(changed);
    return changed_seconds(*changed);
  });
}

CommandResult set_application_project_command(AppContext& app, const Args& args) {
  return simple_change(app, [&](Connection& db) {
    return set_application_project(db, args.integer("applicationId"), args.optional_integer("projectId"));
  });
}

// The category is checked before change_projects is entered, so an unknown name takes no lock and
// sends no event.
CommandResult set_category_project_command(AppContext& app, const Args& args) {
  const std::string& category = args.string("category");
  if (!is_category_name(category)) return fail("unknown category");
  return simple_change(app, [&](Connection& db) { return set_category_project(db, category, args.optional_integer("projectId")); });
}

// Both arrays are created before their loops, so the page finds the two keys even when there are
// no rules of that kind.
CommandResult project_rules_command(AppContext& app, const Args&) {
  auto db = app.state.db.lock();
  if (!db) return pass_on(db);
  auto rules = project_rules(**db);
  if (!rules) return pass_on(rules);
  ordered_json result;
  result["applications"] = ordered_json::array();
  for (const auto& [application, project] : rules->applications)
    result["applications"].push_back({{"applicationId", application}, {"projectId", project}});
  result["categories"] = ordered_json::array();
  for (const auto& [category, project] : rules->categories)
    result["categories"].push_back({{"category", category}, {"projectId", project}});
  return result;
}

// Goes through change_projects directly, not simple_change, because the page is told how much time
// the rules moved.
CommandResult apply_project_rules_command(AppContext& app, const Args& args) {
  return change_projects(app, [&](Connection& db) -> CommandResult {
    auto changed = apply_project_rules(db, args.integer("from"), args.integer("to"));
    if (!changed) return pass_on(changed);
    return changed_seconds(*changed);
  });
}

// The end of the local day `now` falls in: when a chosen current project lapses.
std::int64_t end_of_local_day(std::int64_t now_ms) {
  const auto day = local_day_of(now_ms);
  // Steps to the next calendar date and then asks for its midnight, instead of adding 24 hours, so
  // days of 23 or 25 hours end correctly. Any moment on 31 March gives the midnight that starts 1
  // April.
  return local_midnight_ms(std::chrono::sys_days(day) + std::chrono::days(1));
}

// The clock is read inside the callback, after the lock is obtained. If waiting for the lock
// crosses midnight, the choice therefore lasts to the end of the new day.
CommandResult set_current_project_command(AppContext& app, const Args& args) {
  return simple_change(app, [&](Connection& db) {
    return set_current_project(db, args.integer("projectId"), end_of_local_day(app.clock.now_ms()));
  });
}

// Clearing is the same storage call with no project; the 0 fills the place of the end time.
CommandResult clear_current_project_command(AppContext& app, const Args&) {
  return simple_change(app, [](Connection& db) { return set_current_project(db, std::nullopt, 0); });
}

CommandResult current_project_command(AppContext& app, const Args&) {
  auto db = app.state.db.lock();
  if (!db) return pass_on(db);
  auto current = current_project(**db, app.clock.now_ms());
  if (!current) return pass_on(current);
  // Two levels are told apart: a failed read has returned above as an error, while a successful
  // read that found no current project answers null.
  return *current ? project_json(**current) : ordered_json(nullptr);
}

// A read of [from, to) under the database lock, after the window's checks.
template <class Read>
CommandResult read_window(AppContext& app, const Args& args, Read read) {
  // The limit is 31,708,800,000 ms, one day more than a leap year of 366 days. The guard in db
  // stays alive while read runs, so the callback must not lock the database again.
  const std::int64_t from = args.integer("from");
  const std::int64_t to = args.integer("to");
  if (auto bad = bad_window(from, to, kMaxRangeMs, "the range is longer than a year")) return fail(*bad);
  auto db = app.state.db.lock();
  if (!db) return pass_on(db);
  return read(**db, from, to);
}

// Relies on T having a JSON conversion, so the field names of these answers are settled with the
// type and not here.
template <class T>
CommandResult as_json(const Result<T>& read) {
  if (!read) return pass_on(read);
  return ordered_json(*read);
}

// The devices argument is checked before the range, so when both are wrong the caller hears about
// devices.
CommandResult project_totals_command(AppContext& app, const Args& args) {
  const auto computers = read_computers(args);
  if (!computers) return fail(kInvalidComputers);
  return read_window(app, args, [&](Connection& db, std::int64_t from, std::int64_t to) -> CommandResult {
    // This computer alone takes the shorter path and never calls computers_for. The wider one
    // looks up the set of computers first, under the same lock as the totals.
    if (*computers == Computers::this_computer) return as_json(project_totals(db, from, to));
    auto all = computers_for(app, db, *computers);
    if (!all) return pass_on(all);
    return as_json(project_totals_all(db, *all, from, to));
  });
}

CommandResult project_applications_command(AppContext& app, const Args& args) {
  const auto project = args.optional_integer("projectId");
  return read_window(app, args, [project](Connection& db, std::int64_t from, std::int64_t to) -> CommandResult {
    // A given id has to pass find_project first, so a failed lookup is reported instead of being
    // answered with a list. With no id the check is skipped and the empty optional is passed on.
    if (project) {
      if (auto found = find_project(db, *project); !found) return pass_on(found);
    }
    return as_json(project_applications(db, from, to, project));
  });
}

CommandResult project_timeline_command(AppContext& app, const Args& args) {
  return read_window(app, args, [](Connection& db, std::int64_t from, std::int64_t to) {
    return as_json(project_stretches(db, from, to));
  });
}

}  // namespace

// Shared specs keep the spelling and type of repeated arguments the same across commands. The list
// order here is the order describe_commands reports.
void add_project_commands(std::vector<CommandDef>& registry) {
  const ArgSpec from{"from", ArgType::integer};
  const ArgSpec to{"to", ArgType::integer};
  const ArgSpec id{"id", ArgType::integer};
  const ArgSpec project{"projectId", ArgType::integer, true};
  registry.push_back({"list_projects", {}, list_projects_command});
  registry.push_back({"create_project", {{"name", ArgType::string}, {"color", ArgType::string}}, create_project_command});
  registry.push_back({"rename_project", {id, {"name", ArgType::string}}, rename_project_command});
  registry.push_back({"recolor_project", {id, {"color", ArgType::string}}, recolor_project_command});
  registry.push_back({"archive_project", {id, {"archived", ArgType::boolean}}, archive_project_command});
  registry.push_back({"delete_project", {id}, delete_project_command});
  registry.push_back({"assign_project", {from, to, project}, assign_project_command});
  registry.push_back({"set_application_project", {{"applicationId", ArgType::integer}, project}, set_application_project_command});
  registry.push_back({"set_category_project", {{"category", ArgType::string}, project}, set_category_project_command});
  registry.push_back({"project_rules", {}, project_rules_command});
  registry.push_back({"apply_project_rules", {from, to}, apply_project_rules_command});
  // Declares its own required projectId instead of the shared optional one: the handler reads it
  // with args.integer, which would throw if it were left out.
  registry.push_back({"set_current_project", {{"projectId", ArgType::integer}}, set_current_project_command});
  registry.push_back({"clear_current_project", {}, clear_current_project_command});
  registry.push_back({"current_project", {}, current_project_command});
  registry.push_back({"project_totals", {from, to, kDevicesArg}, project_totals_command});
  registry.push_back({"project_applications", {from, to, project}, project_applications_command});
  registry.push_back({"project_timeline", {from, to}, project_timeline_command});
}

}  // namespace hourloom
