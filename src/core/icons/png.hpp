#pragma once

#include <cstdint>
#include <vector>

namespace hourloom {

// 8-bit RGBA, rows top to bottom, 4 bytes per pixel.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// Empty when the image is empty or cannot be encoded.
std::vector<std::uint8_t> encode_png(const RgbaImage& image);

}  // namespace hourloom
