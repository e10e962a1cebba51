#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/tracker/probe.hpp"

namespace hourloom {

// How a Linux program is named once a probe knows its process: every probe,
// whatever the desktop, reads the executable and names it the same way.
class DesktopEntryNames {
 public:
  // `application_dirs`: where desktop entries are searched, most important first.
  explicit DesktopEntryNames(std::vector<std::filesystem::path> application_dirs);

  // The name of a desktop entry that runs the executable, else its file stem, else the path.
  std::string display_name_for(const std::string& executable_path) const;

  // The application of a running process: the protected application when its
  // executable cannot be read (gone, or another user's).
  ForegroundApp app_of_process(std::uint32_t pid, DisplayNameCache& names) const;

  // The application of a focused window: by its process where the desktop
  // gives one, else by its app id through the desktop entries; nothing when
  // neither leads to an executable.
  std::optional<ForegroundApp> app_of_window(std::optional<std::uint32_t> pid, const std::string& app_id, DisplayNameCache& names) const;

  const std::vector<std::filesystem::path>& dirs() const { return application_dirs_; }

 private:
  std::vector<std::filesystem::path> application_dirs_;
  // app id -> executable, found once a run: looking it up reads every desktop entry.
  mutable std::mutex app_ids_mutex_;
  mutable std::unordered_map<std::string, std::optional<std::string>> app_ids_;
};

}  // namespace hourloom
