#pragma once

#include <filesystem>

#include "core/error.hpp"

namespace hourloom::win32 {

// The program's data folder on Windows, shared by hourloom.exe and
// hourloom-cli.exe: the product's folder in the user's roaming application data.
Result<std::filesystem::path> default_data_dir();

}  // namespace hourloom::win32
