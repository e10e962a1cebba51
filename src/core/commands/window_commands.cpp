/*
 * Commands for the widget and the main window. Sizing and showing go straight to the desktop,
 * enabling the widget is left to set_widget_enabled, and the widget's position is only written to
 * the settings. A handler answers null on success and passes a reported error on.
 */
#include "core/app/application.hpp"
#include "core/app/window_layout.hpp"
#include "core/commands/registry.hpp"
#include "core/storage/settings.hpp"

namespace hourloom {

namespace {

CommandResult set_widget_enabled_command(AppContext& app, const Args& args) {
  if (auto done = set_widget_enabled(app, args.boolean("enabled")); !done) return pass_on(done);
  return null_result();
}

CommandResult set_widget_expanded(AppContext& app, const Args& args) {
  // Only an open widget can be resized, so a closed one is answered with this text before the
  // desktop is asked to size it.
  if (!app.desktop.window_exists(kWidgetLabel)) return fail("widget not open");
  const bool expanded = args.boolean("expanded");
  // The same flag picks width and height, so the two sizes never mix. The expanded state is not
  // stored here.
  auto done = app.desktop.set_window_size(kWidgetLabel, expanded ? kWidgetExpandedWidth : kWidgetCollapsedWidth,
                                          expanded ? kWidgetExpandedHeight : kWidgetCollapsedHeight);
  if (!done) return pass_on(done);
  return null_result();
}

CommandResult save_widget_position(AppContext& app, const Args& args) {
  // Both coordinates go into one text under a single key, so they are replaced together. The
  // window itself is not moved.
  const auto text = format_widget_position({args.integer32("x"), args.integer32("y")});
  if (auto stored = store_setting(app.state.db, setting_keys::kWidgetPosition, text); !stored) return pass_on(stored);
  return null_result();
}

CommandResult open_dashboard(AppContext& app, const Args&) {
  show_main_window(app.desktop);
  return null_result();
}

}  // namespace

void add_window_commands(std::vector<CommandDef>& registry) {
  // The one command that runs as a background task: the page channel routes it there.
  registry.push_back({"set_widget_enabled", {{"enabled", ArgType::boolean}}, set_widget_enabled_command, true});
  registry.push_back({"set_widget_expanded", {{"expanded", ArgType::boolean}}, set_widget_expanded});
  registry.push_back(
      {"save_widget_position", {{"x", ArgType::integer32}, {"y", ArgType::integer32}}, save_widget_position});
  registry.push_back({"open_dashboard", {}, open_dashboard});
}

}  // namespace hourloom
