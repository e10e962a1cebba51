#pragma once

#include <cstdint>

namespace hourloom {

// The local wall-clock hour (0-23) of an instant under the system's time zone
// rules in force at that instant, daylight-saving time included.
int local_hour(std::int64_t instant_ms);

}  // namespace hourloom
