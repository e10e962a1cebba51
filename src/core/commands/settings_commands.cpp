/*
 * Handlers that report the version and the settings and change the theme, idle threshold and
 * autostart. add_settings_commands pairs each handler with its name and argument types, and the
 * handlers look arguments up by the names declared there. Theme and idle threshold go through
 * change_setting, while autostart is asked of and set through the desktop, not the settings store.
 */
#include <string>

#include "core/app/setting_change.hpp"
#include "core/commands/registry.hpp"
#include "core/storage/settings.hpp"
#include "core/tracker/categories.hpp"
#include "core/utf8_path.hpp"

namespace hourloom {

namespace {

using nlohmann::ordered_json;

constexpr const char* kVersion = HOURLOOM_VERSION;

CommandResult app_info(AppContext& app, const Args&) {
  auto db = app.state.db.lock();
  if (!db) return pass_on(db);
  auto version = schema_version(**db);
  if (!version) return pass_on(version);
  ordered_json result;
  result["schemaVersion"] = *version;
  result["version"] = kVersion;
  if (const ProbeChoice& probe = app.probe_choice; !probe.name.empty()) {
    // ordered_json keeps its members in a vector, so adding another key to result while out is in
    // use could leave this reference dangling.
    ordered_json& out = result["foregroundProbe"];
    out["name"] = probe.name;
    out["reason"] = probe.reason;
    if (!probe.remedy.empty()) out["remedy"] = probe.remedy;
  }
  return result;
}

CommandResult get_settings(AppContext& app, const Args&) {
  // Both desktop queries run before the database is locked, so no other thread waits on them for
  // the lock.
  const auto autostart = app.desktop.autostart_enabled();
  const auto data_dir = app.desktop.data_dir();
  ordered_json result = ordered_json::object();
  {
    auto db = app.state.db.lock();
    if (!db) return pass_on(db);
    for (const auto& setting : setting_table()) {
      // A setting without a JSON name is left out of the answer.
      if (setting.json_name.empty()) continue;
      const std::string name(setting.json_name);
      // A table row without a read function takes the desktop's autostart state; if that query
      // failed, the answer says false and the command still succeeds.
      result[name] = setting.read ? setting.read(get_setting(**db, setting.key)) : ordered_json(autostart.value_or(false));
    }
  }
  // An unknown data folder is answered as an empty string, not as a failure.
  result["dataDir"] = data_dir ? utf8_from_path(*data_dir) : std::string();
  result["version"] = kVersion;
  result["categories"] = ordered_json::array();
  for (auto name : CATEGORY_NAMES) result["categories"].push_back(name);
  return result;
}

CommandResult set_theme(AppContext& app, const Args& args) {
  if (auto changed = change_setting(app, setting_keys::kTheme, args.string("theme")); !changed) return pass_on(changed);
  return null_result();
}

CommandResult set_idle_threshold(AppContext& app, const Args& args) {
  if (auto changed = change_setting(app, setting_keys::kIdleThresholdMs, args.integer("minutes")); !changed)
    return pass_on(changed);
  return null_result();
}

CommandResult set_autostart(AppContext& app, const Args& args) {
  auto done = args.boolean("enabled") ? app.desktop.enable_autostart() : app.desktop.disable_autostart();
  if (!done) return pass_on(done);
  return null_result();
}

}  // namespace

void add_settings_commands(std::vector<CommandDef>& registry) {
  registry.push_back({"app_info", {}, app_info});
  registry.push_back({"get_settings", {}, get_settings});
  registry.push_back({"set_theme", {{"theme", ArgType::string}}, set_theme});
  registry.push_back({"set_idle_threshold", {{"minutes", ArgType::integer}}, set_idle_threshold});
  registry.push_back({"set_autostart", {{"enabled", ArgType::boolean}}, set_autostart});
}

}  // namespace hourloom
