/*
 * Finds the application behind a process id or a desktop's app id and gives it a readable name. A
 * non-zero pid leads to the executable directly; otherwise the app id is resolved through the
 * desktop entries, and that answer is kept under a mutex. Both paths end in foreground_app_for,
 * which gets display_name_for as a callback.
 */
#include "platform/linux/desktop_names.hpp"

#include "core/text.hpp"
#include "core/tracker/probe_rules.hpp"
#include "platform/linux/desktop_entry.hpp"
#include "platform/linux/process_executable.hpp"

namespace hourloom {

DesktopEntryNames::DesktopEntryNames(std::vector<std::filesystem::path> application_dirs)
    : application_dirs_(std::move(application_dirs)) {}

std::string DesktopEntryNames::display_name_for(const std::string& executable_path) const {
  if (const auto entry = desktop_entry_for_executable(executable_path, application_dirs_)) {
    const std::string_view name = trim_unicode_space(entry->name);
    if (!name.empty()) return std::string(name);
  }
  // A path such as /opt/tool/tool.bin gives "tool"; one that ends in a slash has no stem, so the
  // whole path becomes the name.
  const std::string stem = std::filesystem::path(executable_path).stem().string();
  return stem.empty() ? executable_path : stem;
}

ForegroundApp DesktopEntryNames::app_of_process(std::uint32_t pid, DisplayNameCache& names) const {
  std::optional<std::string> executable = process_executable(std::to_string(pid));
  // Copied before executable is moved from, because the callback below still reads it.
  const std::string path = executable.value_or(std::string());
  return foreground_app_for(std::move(executable), names, [&] { return display_name_for(path); });
}

std::optional<ForegroundApp> DesktopEntryNames::app_of_window(std::optional<std::uint32_t> pid, const std::string& app_id,
                                                             DisplayNameCache& names) const {
  if (pid && *pid != 0) return app_of_process(*pid, names);
  if (app_id.empty()) return std::nullopt;
  std::optional<std::string> executable;
  {
    std::lock_guard guard(app_ids_mutex_);
    auto known = app_ids_.find(app_id);
    if (known == app_ids_.end()) {
      // A failed search is stored too, as an empty optional, so an app id without an entry is not
      // searched for again.
      std::optional<std::string> found;
      if (const auto path = executable_for_app_id(app_id, application_dirs_)) found = path->string();
      known = app_ids_.emplace(app_id, std::move(found)).first;
    }
    executable = known->second;
  }
  if (!executable) return std::nullopt;
  const std::string& path = *executable;
  return foreground_app_for(path, names, [&] { return display_name_for(path); });
}

}  // namespace hourloom
