#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.hpp"

namespace hourloom::win32 {

// The system's Save As dialog, modal over `owner`, offering files of one
// extension ("csv"). Nothing when the user cancels. Runs its own message loop
// on the calling thread, which must be a single-threaded COM apartment.
Result<std::optional<std::filesystem::path>> run_save_dialog(HWND owner, std::string_view suggested_name,
                                                             std::string_view extension);

}  // namespace hourloom::win32
