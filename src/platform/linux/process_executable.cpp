/*
 * Resolves the exe link of a /proc entry to a path, or to nothing on failure.
 */
#include "platform/linux/process_executable.hpp"

#include <unistd.h>

#include <array>
#include <string_view>

namespace hourloom {

std::optional<std::string> process_executable(const std::string& proc_entry) {
  const std::string link = "/proc/" + proc_entry + "/exe";
  std::array<char, 4096> buffer{};
  const ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
  // readlink truncates silently, so a result filling all 4096 bytes may be cut and is refused;
  // 4095 is the longest accepted.
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::nullopt;
  std::string path(buffer.data(), static_cast<std::size_t>(length));
  constexpr std::string_view deleted = " (deleted)";
  if (path.ends_with(deleted)) path.erase(path.size() - deleted.size());
  return path;
}

}  // namespace hourloom
