#include "core/sync/file_stamp.hpp"

#include <windows.h>

#include <cstdint>

namespace hourloom {

// The C runtime's stat, which std::filesystem uses here, keeps whole seconds:
// a file rewritten within the second at the same size would look unchanged.
std::string file_stamp(const std::filesystem::path& file) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) return std::string();
  const std::uint64_t size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  const std::uint64_t written =
      (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
  return std::to_string(size) + ":" + std::to_string(written);
}

}  // namespace hourloom
