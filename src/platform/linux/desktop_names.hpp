#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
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

  const std::vector<std::filesystem::path>& dirs() const { return application_dirs_; }

 private:
  std::vector<std::filesystem::path> application_dirs_;
};

}  // namespace hourloom
