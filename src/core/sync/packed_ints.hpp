#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace hourloom {

// The little-endian 64-bit integers the imported tables keep their numbers
// in: one row per block of sessions or per day rather than one per number.
std::vector<std::uint8_t> pack_int64s(std::span<const std::int64_t> values);
std::vector<std::int64_t> unpack_int64s(std::span<const std::uint8_t> bytes);

}  // namespace hourloom
