/*
 * Converts between UTF-8 strings and paths by copying code units through std::u8string.
 */
#include "utf8_path.hpp"

namespace hourloom::cli {

std::filesystem::path path_from_utf8(std::string_view utf8) {
  // The char8_t element type selects UTF-8 decoding.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_from_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace hourloom::cli
