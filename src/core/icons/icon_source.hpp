#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hourloom {

// Reads an executable's icon from the system. Empty bytes when there is none
// or it cannot be read; never fails outwards.
class IconSource {
 public:
  virtual ~IconSource() = default;
  virtual std::vector<std::uint8_t> icon_png_for_path(const std::string& executable_path) = 0;
};

}  // namespace hourloom
