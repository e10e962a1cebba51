#pragma once

#include <cstdint>
#include <vector>

#include "core/icons/png.hpp"

namespace hourloom::win32 {

// An 8-bit RGBA PNG whose image data sits in stored (uncompressed) deflate
// blocks. No PNG or zlib library is built for Windows here, and icons are a
// few kilobytes, so the missing compression costs little. Empty when the
// image is empty, its pixel count does not match, or it is too large for PNG.
std::vector<std::uint8_t> encode_stored_png(const RgbaImage& image);

}  // namespace hourloom::win32
