/*
 * Builds the tray and keeps it in step with the tracker's flags, the widget flag and the current
 * project. refresh_tray is the one place that pushes state to the desktop; menu handlers change
 * the state and leave the display to it, directly or through the command or setting they run. It
 * also records when the shown project lapses, which the tick watcher compares with the clock to
 * refresh again.
 */
#include "core/app/tray.hpp"

#include <algorithm>

#include "core/app/application.hpp"
#include "core/app/window_layout.hpp"
#include "core/commands/registry.hpp"
#include "core/storage/projects.hpp"
#include "core/text.hpp"

namespace hourloom {

namespace {

constexpr std::string_view kProjectChoicePrefix = "project:";
constexpr const char* kNoProjectChoice = "project:none";
// A menu, not a list to scroll: the rest are a click away in the window.
constexpr std::int64_t kTrayProjects = 10;

struct ProjectMenu {
  std::optional<ChosenProject> current;
  std::vector<Project> offered;  // by name
};

// Both queries run under one lock, so the current project and the list belong together. Any
// failure gives nullopt, which is different from a menu without a current project.
std::optional<ProjectMenu> read_project_menu(AppContext& app) {
  auto db = app.state.db.lock();
  if (!db) return std::nullopt;
  auto current = chosen_project(**db, app.clock.now_ms());
  auto recent = recent_projects(**db, kTrayProjects);
  if (!current || !recent) return std::nullopt;
  // The current project may come on top of the limit: ten recent projects and a current one
  // outside them make eleven.
  ProjectMenu menu{std::move(*current), std::move(*recent)};
  // Archived since, or not among the recent ones: still what new time goes to, so it stays in view.
  if (menu.current && std::ranges::find(menu.offered, menu.current->project.id, &Project::id) == menu.offered.end())
    menu.offered.push_back(menu.current->project);
  // Sorted after the current project is added, so it takes its place by name. Equal names fall
  // back to the id, which keeps their order the same from one refresh to the next.
  std::ranges::sort(menu.offered, [](const Project& a, const Project& b) {
    const auto fa = unicode_lowercase(a.name);
    const auto fb = unicode_lowercase(b.name);
    return fa != fb ? fa < fb : a.id < b.id;
  });
  return menu;
}

std::vector<TrayChoice> project_choices(const ProjectMenu& menu) {
  // "No project" comes first and is checked exactly when nothing is current.
  std::vector<TrayChoice> choices{{kNoProjectChoice, "No project", !menu.current}};
  for (const auto& project : menu.offered)
    choices.push_back({std::string(kProjectChoicePrefix) + std::to_string(project.id), project.name,
                       menu.current && menu.current->project.id == project.id});
  return choices;
}

void choose_project(AppContext& app, std::string_view choice) {
  CommandResult done = fail("unknown project");
  // Tested before the number, since "project:none" has the prefix too. Otherwise the text after
  // the prefix is the id: "project:12" gives 12. Text that is no number leaves the result failed,
  // so the menu is rebuilt.
  if (choice == kNoProjectChoice) {
    done = dispatch_command(app, "clear_current_project", nlohmann::json::object());
  } else if (const auto id = parse_int64(choice.substr(kProjectChoicePrefix.size()))) {
    done = dispatch_command(app, "set_current_project", {{"projectId", *id}});
  }
  // The command refreshes the tray when it succeeds; a project deleted while
  // the menu was open must leave the menu too.
  if (!done) refresh_tray(app);
}

}  // namespace

TraySpec tray_spec(AppContext& app) {
  TraySpec spec;
  spec.id = kTrayId;
  spec.tooltip = kProductName;
  spec.items = {
      {"open", "Open Hourloom"},
      {kPauseItem, "Pause tracking"},
      {kWidgetItem, "Show widget"},
      {kProjectItem, "Project", true},
      {"", ""},
      {"settings", "Settings"},
      {"", ""},
      {"quit", "Quit Hourloom"},
  };
  // Both callbacks hold app by reference, so it must outlive the tray.
  spec.on_menu = [&app](std::string_view id) { handle_tray_menu(app, id); };
  spec.on_left_click = [&app] { handle_tray_left_click(app); };
  return spec;
}

Result<void> build_tray(AppContext& app) {
  if (auto built = app.desktop.build_tray(tray_spec(app)); !built) return built;
  refresh_tray(app);
  return {};
}

void refresh_tray(AppContext& app) {
  const bool consented = app.state.tracker->consented.load();
  const bool paused = app.state.tracker->paused.load();
  // Without a tray there is nothing to update, and the lapse time is left as it was.
  if (!app.desktop.tray_exists(kTrayId)) return;
  (void)app.desktop.set_tray_item_enabled(kPauseItem, consented);
  (void)app.desktop.set_tray_item_text(kPauseItem, paused ? "Resume tracking" : "Pause tracking");
  (void)app.desktop.set_tray_item_text(kWidgetItem, app.widget.enabled.load() ? "Hide widget" : "Show widget");
  // Missing consent outranks a pause: with both, the tooltip says tracking is off.
  std::string tooltip = !consented ? "Hourloom \u00b7 tracking off" : paused ? "Hourloom \u00b7 paused" : "Hourloom \u00b7 tracking";
  // When the database cannot be read, the old choices and lapse time stay, but the tooltip is
  // still set, without a project name.
  if (const auto menu = read_project_menu(app)) {
    // 0 stands for no current project, and the watcher then does nothing.
    app.state.tray_project_lapses_at.store(menu->current ? menu->current->until_ms : 0);
    (void)app.desktop.set_tray_choices(kProjectItem, project_choices(*menu));
    // What new time goes to, while tracking; the tooltip says nothing more without one.
    if (consented && !paused && menu->current) tooltip += " \u00b7 " + menu->current->project.name;
  }
  (void)app.desktop.set_tray_tooltip(kTrayId, tooltip);
}

TickWatcher tray_project_watcher(AppContext& app) {
  return [&app](const TickOutcome& outcome) {
    const std::int64_t lapses_at = app.state.tray_project_lapses_at.load();
    // The refresh reads the current project afresh and stores its new lapse time, or 0, so a
    // lapsed one does not cause a refresh on every later tick.
    if (lapses_at != 0 && outcome.now_ms >= lapses_at) refresh_tray(app);
  };
}

void handle_tray_menu(AppContext& app, std::string_view item_id) {
  if (item_id == "open") {
    show_main_window(app.desktop);
  } else if (item_id == kPauseItem) {
    app.state.tracker->paused.store(!app.state.tracker->paused.load());
    refresh_tray(app);
  } else if (item_id == kWidgetItem) {
    (void)set_widget_enabled(app, !app.widget.enabled.load());
  } else if (item_id == "settings") {
    show_main_window(app.desktop);
    app.desktop.emit("navigate", "settings");
  } else if (item_id == "quit") {
    // The bare "project" item lacks the prefix's colon, so its id, like an unknown one, matches no
    // branch and does nothing.
    app.desktop.exit(0);
  } else if (item_id.starts_with(kProjectChoicePrefix)) {
    choose_project(app, item_id);
  }
}

void handle_tray_left_click(AppContext& app) { show_main_window(app.desktop); }

}  // namespace hourloom
