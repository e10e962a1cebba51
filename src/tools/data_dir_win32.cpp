/*
 * Passes the command line's data directory question to the Windows layer.
 */
#include "cli_options.hpp"
#include "platform/windows/data_dir.hpp"

namespace hourloom::cli {

Result<std::filesystem::path> default_data_dir() { return win32::default_data_dir(); }

}  // namespace hourloom::cli
