#include <string>

#include "core/app/application.hpp"
#include "core/app/tray.hpp"
#include "core/app/windows.hpp"
#include "core/commands/registry.hpp"
#include "core/storage/settings.hpp"
#include "core/tracker/categories.hpp"

namespace hourloom {

namespace {

using nlohmann::ordered_json;

constexpr const char* kVersion = HOURLOOM_VERSION;

CommandResult null_result() { return ordered_json(nullptr); }

CommandResult app_info(AppContext& app, const Args&) {
  auto db = app.state.db.lock();
  if (!db) return std::unexpected(db.error());
  auto version = schema_version(**db);
  if (!version) return std::unexpected(version.error());
  ordered_json result;
  result["schemaVersion"] = *version;
  result["version"] = kVersion;
  return result;
}

CommandResult tracker_state(AppContext& app, const Args&) {
  auto published = app.state.tracker->published.lock();
  if (!published) return std::unexpected(published.error());
  const TrackerState copy = **published;
  return to_json(copy);
}

CommandResult set_tracking_consent(AppContext& app, const Args& args) {
  const bool consented = args.boolean(0);
  {
    auto db = app.state.db.lock();
    if (!db) return std::unexpected(db.error());
    if (auto stored = set_setting(**db, setting_keys::kTrackingConsented, write_flag(consented)); !stored)
      return std::unexpected(stored.error());
  }
  app.state.tracker->consented.store(consented);
  refresh_tray(app);
  return null_result();
}

CommandResult set_tracking_paused(AppContext& app, const Args& args) {
  app.state.tracker->paused.store(args.boolean(0));
  refresh_tray(app);
  return null_result();
}

CommandResult get_settings(AppContext& app, const Args&) {
  Result<std::optional<std::string>> idle = std::optional<std::string>{};
  Result<std::optional<std::string>> consented = idle, theme = idle, widget = idle;
  {
    auto db = app.state.db.lock();
    if (!db) return std::unexpected(db.error());
    idle = get_setting(**db, setting_keys::kIdleThresholdMs);
    consented = get_setting(**db, setting_keys::kTrackingConsented);
    theme = get_setting(**db, setting_keys::kTheme);
    widget = get_setting(**db, setting_keys::kWidgetEnabled);
  }
  const auto autostart = app.desktop.autostart_enabled();
  const auto data_dir = app.desktop.data_dir();

  ordered_json result;
  result["consented"] = consented && read_flag(*consented);
  result["theme"] = theme && theme->has_value() ? **theme : std::string("system");
  result["idleThresholdMinutes"] = settings_idle_threshold_minutes(idle);
  result["autostart"] = autostart.value_or(false);
  result["widget"] = widget && read_flag(*widget);
  // UTF-8 on every platform; path::string() would give Windows' ANSI code page.
  const std::u8string dir = data_dir ? data_dir->u8string() : std::u8string();
  result["dataDir"] = std::string(dir.begin(), dir.end());
  result["version"] = kVersion;
  result["categories"] = ordered_json::array();
  for (auto name : CATEGORY_NAMES) result["categories"].push_back(name);
  return result;
}

CommandResult set_theme(AppContext& app, const Args& args) {
  const std::string& theme = args.string(0);
  if (theme != "dark" && theme != "light" && theme != "system") return fail("invalid theme");
  {
    auto db = app.state.db.lock();
    if (!db) return std::unexpected(db.error());
    if (auto stored = set_setting(**db, setting_keys::kTheme, theme); !stored) return std::unexpected(stored.error());
  }
  app.desktop.emit("theme", theme);
  return null_result();
}

CommandResult set_idle_threshold(AppContext& app, const Args& args) {
  const std::int64_t minutes = args.integer(0);
  if (minutes < 1 || minutes > 120) return fail("idle threshold must be 1\u2013120 minutes");
  auto db = app.state.db.lock();
  if (!db) return std::unexpected(db.error());
  if (auto stored = set_setting(**db, setting_keys::kIdleThresholdMs, std::to_string(minutes * 60000)); !stored)
    return std::unexpected(stored.error());
  // Raised before the lock is released, so the tracker's reload reads the new value.
  app.state.tracker->reload_requested.store(true);
  return null_result();
}

CommandResult set_autostart(AppContext& app, const Args& args) {
  auto done = args.boolean(0) ? app.desktop.enable_autostart() : app.desktop.disable_autostart();
  if (!done) return std::unexpected(done.error());
  return null_result();
}

CommandResult set_widget_enabled_command(AppContext& app, const Args& args) {
  if (auto done = set_widget_enabled(app, args.boolean(0)); !done) return std::unexpected(done.error());
  return null_result();
}

CommandResult set_widget_expanded(AppContext& app, const Args& args) {
  if (!app.desktop.window_exists(kWidgetLabel)) return fail("widget not open");
  const bool expanded = args.boolean(0);
  auto done = app.desktop.set_window_size(kWidgetLabel, expanded ? kWidgetExpandedWidth : kWidgetCollapsedWidth,
                                          expanded ? kWidgetExpandedHeight : kWidgetCollapsedHeight);
  if (!done) return std::unexpected(done.error());
  return null_result();
}

CommandResult save_widget_position(AppContext& app, const Args& args) {
  auto db = app.state.db.lock();
  if (!db) return std::unexpected(db.error());
  const auto text = format_widget_position({args.integer32(0), args.integer32(1)});
  if (auto stored = set_setting(**db, setting_keys::kWidgetPosition, text); !stored)
    return std::unexpected(stored.error());
  return null_result();
}

CommandResult open_dashboard(AppContext& app, const Args&) {
  show_main_window(app.desktop);
  return null_result();
}

}  // namespace

void add_tracking_commands(std::vector<CommandDef>& registry) {
  registry.push_back({"app_info", {}, app_info});
  registry.push_back({"tracker_state", {}, tracker_state});
  registry.push_back({"set_tracking_consent", {{"consented", ArgType::boolean}}, set_tracking_consent});
  registry.push_back({"set_tracking_paused", {{"paused", ArgType::boolean}}, set_tracking_paused});
  registry.push_back({"get_settings", {}, get_settings});
  registry.push_back({"set_theme", {{"theme", ArgType::string}}, set_theme});
  registry.push_back({"set_idle_threshold", {{"minutes", ArgType::integer}}, set_idle_threshold});
  registry.push_back({"set_autostart", {{"enabled", ArgType::boolean}}, set_autostart});
  registry.push_back({"set_widget_enabled", {{"enabled", ArgType::boolean}}, set_widget_enabled_command, true});
  registry.push_back({"set_widget_expanded", {{"expanded", ArgType::boolean}}, set_widget_expanded});
  registry.push_back(
      {"save_widget_position", {{"x", ArgType::integer32}, {"y", ArgType::integer32}}, save_widget_position});
  registry.push_back({"open_dashboard", {}, open_dashboard});
}

}  // namespace hourloom
