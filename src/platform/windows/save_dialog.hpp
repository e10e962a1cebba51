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

// The system's folder picker (the Open dialog choosing folders), modal over
// `owner`, opening at `start` when that is a folder. Nothing when the user
// cancels. The same threading as the Save As dialog.
Result<std::optional<std::filesystem::path>> run_folder_dialog(HWND owner, std::string_view title,
                                                               const std::filesystem::path& start);

}  // namespace hourloom::win32
