/*
 * Converts by shifts, so the bytes come out alike whatever the machine's own byte order.
 */
#include "core/sync/packed_ints.hpp"

namespace hourloom {

std::vector<std::uint8_t> pack_int64s(std::span<const std::int64_t> values) {
  std::vector<std::uint8_t> bytes(values.size() * 8);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto value = static_cast<std::uint64_t>(values[i]);
    // 258 gives 2, 1, then six zeros.
    for (std::size_t b = 0; b < 8; ++b) bytes[i * 8 + b] = static_cast<std::uint8_t>(value >> (8 * b));
  }
  return bytes;
}

std::vector<std::int64_t> unpack_int64s(std::span<const std::uint8_t> bytes) {
  // A tail under eight bytes is dropped: 20 bytes give 2 values.
  std::vector<std::int64_t> values(bytes.size() / 8);
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint64_t value = 0;
    // Widened first, since a byte promoted to int cannot take shifts up to 56.
    for (std::size_t b = 0; b < 8; ++b) value |= static_cast<std::uint64_t>(bytes[i * 8 + b]) << (8 * b);
    values[i] = static_cast<std::int64_t>(value);
  }
  return values;
}

}  // namespace hourloom
