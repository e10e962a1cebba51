/*
 * Extracts icons from small fixture executables and checks the result at three levels: raw RGBA
 * pixels, the PNG made from them, and a batch of requests answered by id. Exact colours are pinned
 * down only at the pixel level; the PNG tests decode and compare with that, and the batch test
 * compares with the single-file call. No icon is an ordinary outcome, shown as an empty PNG. The
 * last test repeats the extraction with hardly any handles left, to show that none are kept.
 */
#include "platform/windows/icon_extraction.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <vector>

#include "core/text_utf16.hpp"
#include "test_support.hpp"

namespace hourloom::win32 {
namespace {

using testing::fixture;
using Pixel = std::array<std::uint8_t, 4>;

std::string fixture_path(const wchar_t* name) { return utf16_to_utf8(fixture(name).wstring()); }

// Rows run from the top, four bytes a pixel: in a 32-wide image (0, 31) starts at byte (31 * 32 +
// 0) * 4 = 3968. Nothing is bounds-checked, so assert the image's size before calling.
Pixel pixel_at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * image.width + x) * 4;
  return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

// The fixture icons are 32 x 32: red-ish top-left pixel, blue-ish elsewhere.
constexpr Pixel kOther{0x10, 0x20, 0xC0, 0xFF};

// The corners catch different mistakes. Rows read bottom-up would move the reddish pixel to (0,
// 31), and colours multiplied by alpha would turn its 0xC0 into about 0x60. The last pixel is
// fully transparent yet keeps its colour.
TEST(IconRgba, KeepsAnAlphaChannelIncludingItsZeros) {
  const std::optional<RgbaImage> image = icon_rgba_for_path(fixture_path(L"icon_alpha.exe"));
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->width, 32u);
  ASSERT_EQ(image->height, 32u);
  EXPECT_EQ(pixel_at(*image, 0, 0), (Pixel{0xC0, 0x10, 0x20, 0x80}));  // top-left first, red and blue swapped
  EXPECT_EQ(pixel_at(*image, 1, 0), kOther);
  EXPECT_EQ(pixel_at(*image, 0, 31), kOther);
  EXPECT_EQ(pixel_at(*image, 31, 31), (Pixel{0x10, 0x20, 0xC0, 0x00}));
}

TEST(IconRgba, AnIconWithoutAlphaBecomesOpaque) {
  const std::optional<RgbaImage> image = icon_rgba_for_path(fixture_path(L"icon_opaque.exe"));
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->pixels.size(), 32u * 32u * 4u);
  EXPECT_EQ(pixel_at(*image, 0, 0), (Pixel{0xC0, 0x10, 0x20, 0xFF}));
  // Visits the alpha byte of all 1024 pixels, at 3, 7 and so on up to 4095, and stops at the first
  // wrong one.
  for (std::size_t at = 3; at < image->pixels.size(); at += 4) ASSERT_EQ(image->pixels[at], 0xFF) << at;
}

TEST(IconPng, DecodesToTheIconsSizeAndPixels) {
  const std::string path = fixture_path(L"icon_alpha.exe");
  const std::vector<std::uint8_t> png = icon_png_for_path(path);
  const std::optional<RgbaImage> decoded = testing::decode_png(png);
  ASSERT_TRUE(decoded.has_value());
  const std::optional<RgbaImage> icon = icon_rgba_for_path(path);
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(decoded->width, icon->width);
  EXPECT_EQ(decoded->height, icon->height);
  EXPECT_EQ(decoded->pixels, icon->pixels);
}

TEST(IconPng, IsEmptyWhenThereIsNoUsableIcon) {
  const testing::TempDir dir;
  const std::filesystem::path text_file = dir.path() / L"notes.txt";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // loop reads the file.
  std::ofstream(text_file) << "not an executable";
  const std::string cases[] = {
      "",                                          // the protected application
      fixture_path(L"deleted.exe"),                // no such file
      fixture_path(L"no_version.exe"),             // an executable without icons
      utf16_to_utf8(text_file.wstring()),          // not an executable
  };
  for (const std::string& path : cases) EXPECT_TRUE(icon_png_for_path(path).empty()) << path;
}

// The ids are deliberately out of order, so sorted results would show. A request without an icon
// still gets its own entry, with an empty PNG, and doesn't stop those after it.
TEST(ExtractIcons, AnswersEveryRequestInOrder) {
  const std::vector<IconRequest> requests = {
      {7, fixture_path(L"icon_alpha.exe")},
      {3, ""},
      {9, fixture_path(L"deleted.exe")},
      {1, fixture_path(L"icon_opaque.exe")},
  };
  const std::vector<IconResult> results = extract_icons(requests);
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0], (IconResult{7, icon_png_for_path(requests[0].executable_path)}));
  EXPECT_EQ(results[1], (IconResult{3, {}}));
  EXPECT_EQ(results[2], (IconResult{9, {}}));
  EXPECT_EQ(results[3], (IconResult{1, icon_png_for_path(requests[3].executable_path)}));
  // The expected PNG above comes from the same extraction, so two empty ones would match; this
  // rules that out.
  EXPECT_FALSE(results[3].png.empty());
}

// Wine has no handle counters (GetGuiResources answers 0), so the test fills
// the GDI and USER handle tables up to a small reserve: an extraction that
// leaks a bitmap or an icon exhausts the reserve within a few dozen calls.
class HandleBudget {
 public:
  // Fills both tables until creation fails, then frees `reserve` handles of each kind, because the
  // extraction itself needs some to work. Brushes take up GDI handles and menus USER handles.
  explicit HandleBudget(std::size_t reserve) {
    for (HBRUSH brush; (brush = CreateSolidBrush(0)) != nullptr;) brushes_.push_back(brush);
    for (HMENU menu; (menu = CreateMenu()) != nullptr;) menus_.push_back(menu);
    for (std::size_t i = 0; i < reserve && !brushes_.empty() && !menus_.empty(); ++i) {
      DeleteObject(brushes_.back());
      brushes_.pop_back();
      DestroyMenu(menus_.back());
      menus_.pop_back();
    }
  }
  // A copy would delete the same handles a second time.
  HandleBudget(const HandleBudget&) = delete;
  HandleBudget& operator=(const HandleBudget&) = delete;
  // Gives the handles back, so that later tests in this process can create their own.
  ~HandleBudget() {
    for (HBRUSH brush : brushes_) DeleteObject(brush);
    for (HMENU menu : menus_) DestroyMenu(menu);
  }

 private:
  std::vector<HBRUSH> brushes_;
  std::vector<HMENU> menus_;
};

TEST(IconExtraction, ReleasesEveryHandleItCreates) {
  const std::string path = fixture_path(L"icon_alpha.exe");
  const HandleBudget budget(64);
  // With 64 handles of each kind free, losing just one per call would run out well before the
  // 200th.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(icon_rgba_for_path(path).has_value()) << "call " << i;
}

}  // namespace
}  // namespace hourloom::win32
