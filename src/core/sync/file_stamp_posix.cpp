/*
 * Asks for size and then write time through error codes, so a file vanishing between both calls
 * gives an empty stamp.
 */
#include "core/sync/file_stamp.hpp"

#include <system_error>

namespace hourloom {

std::string file_stamp(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) return std::string();
  const auto time = std::filesystem::last_write_time(file, ec);
  if (ec) return std::string();
  return std::to_string(size) + ":" + std::to_string(time.time_since_epoch().count());
}

}  // namespace hourloom
