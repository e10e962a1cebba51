#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace hourloom {

// Standard alphabet, "=" padding, no line breaks.
std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace hourloom
