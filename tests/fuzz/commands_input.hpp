#pragma once

#include <cstdint>

namespace hourloom::fuzz {

// The fuzzed program's clock starts at noon UTC on the day central Europe moves
// to summer time (the fuzz target runs in that zone), so day and range windows
// around the start cross a 23-hour local day. The demo data ends there.
inline constexpr std::int64_t kStartMs = 1'711'886'400'000;
inline constexpr std::int64_t kLocalMidnightMs = 1'711'839'600'000;  // the start of that local day
inline constexpr std::int64_t kHourMs = 3'600'000;
inline constexpr std::int64_t kDayMs = 24 * kHourMs;

}  // namespace hourloom::fuzz
