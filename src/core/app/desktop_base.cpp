/*
 * Builds the object a page finds at its start, and reads the theme that goes into it.
 */
#include "core/app/desktop_base.hpp"

namespace hourloom {

std::string page_start_script(std::string_view label, std::string_view platform, std::string_view theme,
                              const nlohmann::json& view_state) {
  nlohmann::json host{{"label", label}, {"platform", platform}, {"theme", theme}};
  // A null state adds no "view" member, so the page can tell that nothing was kept.
  if (view_state.is_object()) host["view"] = view_state;
  return "window.__HOURLOOM__ = Object.assign(window.__HOURLOOM__ || {}, " + page_json_text(host) + ");";
}

std::string theme_of(const nlohmann::json& value) {
  return value.is_string() ? value.get<std::string>() : std::string("system");
}

std::string stored_theme(const CommandRunner& run) {
  if (!run) return "system";
  const auto settings = run("get_settings", nlohmann::json::object());
  // A missing "theme" becomes null here, which theme_of turns into "system".
  return settings ? theme_of(settings->value("theme", nlohmann::json())) : std::string("system");
}

}  // namespace hourloom
