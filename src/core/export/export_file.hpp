#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>

#include "core/export/session_export.hpp"

namespace hourloom {

// Writes through a temporary file beside `target` and renames it into place, so
// the target is either the whole output of `write` or left as it was, and
// nothing else remains. The file gets the permissions of any new file. One
// implementation per platform (write_replacing_posix.cpp, _win32.cpp).
[[nodiscard]] Result<void> write_replacing(const std::filesystem::path& target,
                             const std::function<Result<void>(std::ostream&)>& write);

// The export of the days first to last (see export_sessions) as the file `target`:
// what `hourloom-cli export --output` and the window's "Export…" both write.
[[nodiscard]] Result<void> export_to_file(Connection& db, std::chrono::year_month_day first, std::chrono::year_month_day last,
                            ExportFormat format, const std::filesystem::path& target);

}  // namespace hourloom
