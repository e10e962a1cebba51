/*
 * Finds the data directory from the environment: an absolute XDG_DATA_HOME wins, then an absolute
 * HOME; a relative or empty value is passed over.
 */
#include <cstdlib>

#include "cli_options.hpp"
#include "core/app/application.hpp"

namespace hourloom::cli {

Result<std::filesystem::path> default_data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/')
    return std::filesystem::path(xdg) / kAppIdentifier;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
    return std::filesystem::path(home) / ".local" / "share" / kAppIdentifier;
  return fail("cannot determine the data directory: neither XDG_DATA_HOME nor HOME is set");
}

}  // namespace hourloom::cli
