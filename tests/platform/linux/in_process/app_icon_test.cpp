#include "platform/linux/app_icon.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace hourloom {
namespace {

using Rgba = std::array<std::uint8_t, 4>;
constexpr Rgba kAccent = {0x7c, 0x8c, 0xff, 0xff};

std::vector<std::uint8_t> installed_png(int size) {
  const std::string folder = std::to_string(size) + "x" + std::to_string(size);
  std::ifstream in(std::filesystem::path(HOURLOOM_ICON_THEME_DIR) / folder / "apps" / "org.hourloom.Hourloom.png", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The pixel at (x, y) of a pixbuf with alpha, as R, G, B, A.
Rgba pixbuf_pixel(GdkPixbuf* pixbuf, int x, int y) {
  const guchar* at = gdk_pixbuf_read_pixels(pixbuf) + static_cast<std::ptrdiff_t>(y) * gdk_pixbuf_get_rowstride(pixbuf) + x * 4;
  return {at[0], at[1], at[2], at[3]};
}

// The pixel at (x, y) of a tray pixmap, moved from A, R, G, B order to R, G, B, A.
Rgba pixmap_pixel(const std::vector<std::uint8_t>& argb, int size, int x, int y) {
  const auto at = static_cast<std::size_t>((y * size + x) * 4);
  return {argb.at(at + 1), argb.at(at + 2), argb.at(at + 3), argb.at(at)};
}

// Desktops look for the icon in the hicolor theme's fixed-size folders; the
// program must show the very files the package puts there.
TEST(AppIcon, CarriesEveryThemeSizeAsTheInstalledFile) {
  std::vector<int> sizes;
  for (const AppIconImage& image : app_icon_images()) {
    SCOPED_TRACE(image.size);
    sizes.push_back(image.size);
    EXPECT_TRUE(std::ranges::equal(image.png, installed_png(image.size))) << "differs from the file the package installs";
    GdkPixbuf* pixbuf = app_icon_pixbuf(image.size);
    ASSERT_NE(pixbuf, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), image.size);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), image.size);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
    g_object_unref(pixbuf);
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 22, 24, 32, 48, 64, 128, 256}));
}

// Tray hosts read IconPixmap as straight ARGB in network byte order.
TEST(AppIcon, PixmapIsStraightArgbInNetworkByteOrder) {
  constexpr int size = 32;
  const auto argb = app_icon_argb(size);
  ASSERT_EQ(argb.size(), static_cast<std::size_t>(size * size * 4));
  EXPECT_EQ((std::array{argb[0], argb[1], argb[2], argb[3]}), (Rgba{0, 0, 0, 0})) << "the rounded corner is transparent";
  const std::size_t fill = static_cast<std::size_t>((size / 2 * size + 2) * 4);
  EXPECT_EQ((std::array{argb[fill], argb[fill + 1], argb[fill + 2], argb[fill + 3]}), (Rgba{0xff, 0x7c, 0x8c, 0xff}))
      << "the accent fill";
  const Rgba ring = pixmap_pixel(argb, size, size / 2, 6);
  EXPECT_GE(std::ranges::min(ring), 0xf0) << "the clock's white ring";

  // Where the rounded corner is partly covered, the colour stays the accent:
  // premultiplied pixels would darken towards black.
  int partly_covered = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const Rgba pixel = pixmap_pixel(argb, size, x, y);
      if (pixel[3] < 0x80 || pixel[3] == 0xff) continue;
      ++partly_covered;
      for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(pixel[static_cast<std::size_t>(channel)], kAccent[static_cast<std::size_t>(channel)], 3) << "at " << x << "," << y;
      }
    }
  }
  EXPECT_GT(partly_covered, 0);
}

// The tray and the windows show one icon: the same pixels at every size the tray offers.
TEST(AppIcon, TrayPixmapHasTheWindowIconsPixels) {
  for (const int size : {16, 22, 24, 32, 48, 64}) {
    SCOPED_TRACE(size);
    const auto argb = app_icon_argb(size);
    GdkPixbuf* pixbuf = app_icon_pixbuf(size);
    ASSERT_NE(pixbuf, nullptr);
    ASSERT_EQ(argb.size(), static_cast<std::size_t>(size * size * 4));
    int different = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) different += pixmap_pixel(argb, size, x, y) != pixbuf_pixel(pixbuf, x, y) ? 1 : 0;
    }
    EXPECT_EQ(different, 0);
    g_object_unref(pixbuf);
  }
}

TEST(AppIcon, SizesThatWereNotRenderedGiveNothing) {
  for (const int size : {0, -16, 20, 512}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(app_icon_pixbuf(size), nullptr);
    EXPECT_TRUE(app_icon_argb(size).empty());
  }
}

}  // namespace
}  // namespace hourloom
