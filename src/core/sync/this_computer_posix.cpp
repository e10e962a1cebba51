/*
 * Answers the host name, platform and home folder through POSIX calls, with a fallback name or no
 * folder when the system gives nothing usable.
 */
#include "core/sync/this_computer.hpp"

#include <unistd.h>

#include <array>
#include <cstdlib>

namespace hourloom {

std::string host_name() {
  std::array<char, 256> name{};
  // The last byte is held back and stays zero, so a name cut short still ends.
  if (gethostname(name.data(), name.size() - 1) != 0) return "This computer";
  std::string text(name.data());
  return text.empty() ? "This computer" : text;
}

const char* this_platform() { return "linux"; }

std::optional<std::filesystem::path> home_folder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home != '/') return std::nullopt;
  return std::filesystem::path(home);
}

}  // namespace hourloom
