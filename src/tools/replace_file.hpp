#pragma once

#include <filesystem>
#include <functional>
#include <ostream>

#include "core/error.hpp"

namespace hourloom::cli {

// Writes through a temporary file beside the target and renames it into place, so
// the target is either the whole output or left as it was, and nothing else remains.
Result<void> write_replacing(const std::filesystem::path& target,
                             const std::function<Result<void>(std::ostream&)>& write);

}  // namespace hourloom::cli
