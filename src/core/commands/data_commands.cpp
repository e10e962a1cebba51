/*
 * Lets the pages list recorded applications, fetch their icons, set a category or exclusion, and
 * delete recorded sessions. Handlers that lock the database here keep the lock until they return,
 * so the flags they raise for the tracker are set while it is still held. A changed exclusion
 * raises reload_requested, a deleted range raises reset_requested, and a full deletion raises
 * both.
 */
#include <string>

#include "core/commands/registry.hpp"
#include "core/icons/icon_cache.hpp"
#include "core/storage/applications.hpp"
#include "core/storage/deletion.hpp"
#include "core/tracker/categories.hpp"

namespace hourloom {

namespace {

using nlohmann::ordered_json;

CommandResult null_result() { return ordered_json(nullptr); }

// Passes the database object itself, not a locked connection, so no lock is held here during the
// call.
CommandResult app_icons_command(AppContext& app, const Args&) { return app_icons(app.state.db, app.icons); }

CommandResult list_apps(AppContext& app, const Args&) {
  auto db = app.state.db.lock();
  if (!db) return std::unexpected(db.error());
  auto rows = list_applications(**db);
  if (!rows) return std::unexpected(rows.error());
  // An array from the start, so having no applications answers [] rather than null.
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

// The name is checked before locking, so an unknown category changes nothing and does not wait for
// the database.
CommandResult set_app_category(AppContext& app, const Args& args) {
  const std::string& category = args.string(1);
  if (!is_category_name(category)) return fail("unknown category");
  auto db = app.state.db.lock();
  if (!db) return std::unexpected(db.error());
  if (auto done = set_application_category(**db, args.integer(0), category); !done) return std::unexpected(done.error());
  return null_result();
}

CommandResult set_app_excluded(AppContext& app, const Args& args) {
  auto db = app.state.db.lock();
  if (!db) return std::unexpected(db.error());
  if (auto done = set_application_excluded(**db, args.integer(0), args.boolean(1)); !done)
    return std::unexpected(done.error());
  // Reached only once the write has succeeded, so a failed change leaves the tracker undisturbed.
  app.state.tracker->reload_requested.store(true);
  return null_result();
}

CommandResult delete_range(AppContext& app, const Args& args) {
  const std::int64_t from = args.integer(0);
  const std::int64_t to = args.integer(1);
  // An empty range is refused as well as a reversed one: 1000 to 1000 fails just as 2000 to 1000
  // does.
  if (from >= to) return fail("invalid range");
  auto db = app.state.db.lock();
  if (!db) return std::unexpected(db.error());
  if (auto done = delete_sessions_in_range(**db, from, to); !done) return std::unexpected(done.error());
  // Raised under the lock: the tracker checks it under the same lock before any write.
  app.state.tracker->reset_requested.store(true);
  return null_result();
}

CommandResult delete_all_data(AppContext& app, const Args&) {
  auto db = app.state.db.lock();
  if (!db) return std::unexpected(db.error());
  // Filled in by delete_all separately from its result, because one call can both commit and fail.
  // Starting at false means that a failure before the commit raises no flag.
  bool committed = false;
  auto done = delete_all(**db, committed);
  // A failed compaction comes after the commit: the rows are gone all the
  // same, so the tracker must forget its open row before the error is reported.
  if (committed) {
    app.state.tracker->reset_requested.store(true);
    app.state.tracker->reload_requested.store(true);
  }
  if (!done) return std::unexpected(done.error());
  return null_result();
}

}  // namespace

void add_stats_commands(std::vector<CommandDef>& registry);

// The statistics commands are added first, so they come before these entries in the vector.
void add_data_commands(std::vector<CommandDef>& registry) {
  add_stats_commands(registry);
  registry.push_back({"app_icons", {}, app_icons_command});
  registry.push_back({"list_apps", {}, list_apps});
  registry.push_back({"set_app_category", {{"id", ArgType::integer}, {"category", ArgType::string}}, set_app_category});
  registry.push_back({"set_app_excluded", {{"id", ArgType::integer}, {"excluded", ArgType::boolean}}, set_app_excluded});
  registry.push_back({"delete_range", {{"from", ArgType::integer}, {"to", ArgType::integer}}, delete_range});
  registry.push_back({"delete_all_data", {}, delete_all_data});
}

}  // namespace hourloom
