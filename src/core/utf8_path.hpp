#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace hourloom {

// The program's strings are UTF-8 on every platform. A std::string given to
// std::filesystem::path means the ANSI code page on Windows, so paths cross
// over through these two.
inline std::filesystem::path path_from_utf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8_from_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace hourloom
