#pragma once

#include <filesystem>
#include <vector>

#include "core/icons/icon_source.hpp"

namespace hourloom {

inline constexpr int kAppIconSize = 32;

// Application icons on Linux: the Icon of the desktop entry that runs the
// executable, looked up in the icon theme (or read from the file it names)
// at 32 pixels and encoded as PNG. Empty when there is no such entry or icon.
class DesktopIcons final : public IconSource {
 public:
  explicit DesktopIcons(std::vector<std::filesystem::path> application_dirs);
  std::vector<std::uint8_t> icon_png_for_path(const std::string& executable_path) override;

 private:
  std::vector<std::filesystem::path> application_dirs_;
};

}  // namespace hourloom
