#pragma once

#include <cstdint>
#include <optional>

#include "core/stats/local_time.hpp"

namespace hourloom {

// The wall clock at a UTC instant in whole seconds (millisecond left 0), under
// the rules of the system's own time zone; nothing for an instant the system
// cannot convert. The one conversion the local calendar stands on; each
// platform answers it with its own API.
std::optional<LocalDateTime> system_local_time(std::int64_t utc_seconds);

}  // namespace hourloom
