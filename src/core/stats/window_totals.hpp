#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/storage/database.hpp"

namespace hourloom {

// Whole seconds of foreground time in each window [b(k), b(k+1)) of strictly
// increasing bounds; empty for fewer than two bounds. The first failing window
// query ends it.
[[nodiscard]] Result<std::vector<std::int64_t>> window_totals(Connection& db, std::span<const std::int64_t> bounds);

}  // namespace hourloom
