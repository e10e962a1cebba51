/*
 * Checks the tray icon's raw pixels at two points: a corner and a spot near the left edge.
 */
#include "platform/linux/app_icon.hpp"

#include <gtest/gtest.h>

namespace hourloom {
namespace {

// Tray hosts read IconPixmap as straight ARGB in network byte order.
TEST(AppIcon, PixmapIsStraightArgbInNetworkByteOrder) {
  constexpr int size = 32;
  const auto argb = app_icon_argb(size);
  ASSERT_EQ(argb.size(), static_cast<std::size_t>(size * size * 4));
  auto pixel = [&](int x, int y) {
    // Rows follow one another with four bytes a pixel, alpha first: (2, 16) starts at byte (16 *
    // 32 + 2) * 4 = 2056.
    const std::size_t at = static_cast<std::size_t>((y * size + x) * 4);
    return std::array{argb[at], argb[at + 1], argb[at + 2], argb[at + 3]};
  };
  EXPECT_EQ(pixel(0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0})) << "the rounded corner is transparent";
  EXPECT_EQ(pixel(2, size / 2), (std::array<std::uint8_t, 4>{0xff, 0x7c, 0x8c, 0xff})) << "the accent fill";
}

}  // namespace
}  // namespace hourloom
