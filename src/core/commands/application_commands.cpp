/*
 * Handlers for the commands that list applications and change their category or exclusion, and the
 * function that registers them. Each handler that locks the database holds the lock until it
 * returns, and passes storage errors on as the command's own.
 */
#include <string>

#include "core/commands/registry.hpp"
#include "core/icons/icon_cache.hpp"
#include "core/storage/applications.hpp"
#include "core/tracker/categories.hpp"

namespace hourloom {

namespace {

using nlohmann::ordered_json;

// Gets the database itself, not a held lock, so how long it is locked is up to app_icons.
CommandResult app_icons_command(AppContext& app, const Args&) { return app_icons(app.state.db, app.icons); }

CommandResult list_apps(AppContext& app, const Args&) {
  auto db = app.state.db.lock();
  if (!db) return pass_on(db);
  auto rows = list_applications(**db);
  if (!rows) return pass_on(rows);
  // Made an array at once, so that no applications give [] and not null.
  ordered_json result = ordered_json::array();
  for (const auto& row : *rows) {
    ordered_json entry;
    entry["id"] = row.id;
    entry["name"] = row.display_name;
    entry["path"] = row.executable_path;
    entry["category"] = row.category;
    entry["excluded"] = row.excluded;
    entry["firstSeenAt"] = row.first_seen_at;
    result.push_back(std::move(entry));
  }
  return result;
}

CommandResult set_app_category(AppContext& app, const Args& args) {
  const std::string& category = args.string("category");
  // Checked before the lock is taken, so an unknown category never reaches the database.
  if (!is_category_name(category)) return fail("unknown category");
  auto db = app.state.db.lock();
  if (!db) return pass_on(db);
  if (auto done = set_application_category(**db, args.integer("id"), category); !done) return pass_on(done);
  return null_result();
}

CommandResult set_app_excluded(AppContext& app, const Args& args) {
  auto db = app.state.db.lock();
  if (!db) return pass_on(db);
  if (auto done = set_application_excluded(**db, args.integer("id"), args.boolean("excluded")); !done) return pass_on(done);
  // Raised only after the write has succeeded, and while the lock is still held.
  app.state.tracker->reload_requested.store(true);
  return null_result();
}

}  // namespace

// The names and types declared here must match what the handlers read from their arguments.
void add_application_commands(std::vector<CommandDef>& registry) {
  registry.push_back({"app_icons", {}, app_icons_command});
  registry.push_back({"list_apps", {}, list_apps});
  registry.push_back({"set_app_category", {{"id", ArgType::integer}, {"category", ArgType::string}}, set_app_category});
  registry.push_back({"set_app_excluded", {{"id", ArgType::integer}, {"excluded", ArgType::boolean}}, set_app_excluded});
}

}  // namespace hourloom
