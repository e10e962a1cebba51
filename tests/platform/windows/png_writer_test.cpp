/*
 * Checks the PNG encoder that writes its image data uncompressed, in stored blocks. Small images
 * are compared byte for byte or decoded back to pixels; for a large one the length, the Adler-32
 * and the CRC are read at computed offsets. A shared generator supplies pixels whose rows differ,
 * and inputs with a zero width or a wrong byte count must give an empty result.
 */
#include "platform/windows/png_writer.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "test_support.hpp"

namespace hourloom::win32 {
namespace {

RgbaImage patterned_image(std::uint32_t width, std::uint32_t height) {
  RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  // The i / 13 term keeps rows apart: i * 7 alone repeats after 256 bytes, and a 256-pixel row is
  // 1024 bytes, so its rows would all be equal and a mix-up between them would pass.
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>((i * 7 + i / 13) & 0xFF);
  return image;
}

// PNG lengths and checksums are big-endian, most significant byte first. The caller must leave
// four bytes from `at`, as nothing checks the range.
std::uint32_t read_u32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8) |
         bytes[at + 3];
}

// Checksums and layout computed independently with zlib (level 0, stored
// blocks, the same framing).
TEST(StoredPng, WritesTheKnownFileForATwoPixelImage) {
  // The row is one filter byte and 8 pixel bytes, so the stored block holds 9 and IDAT holds 2 + 5
  // + 9 + 4 = 20 (0x14).
  const RgbaImage image{2, 1, {0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0xDD}};
  const std::vector<std::uint8_t> expected = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
      0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xF4, 0x22, 0x7F,
      0x8A, 0x00, 0x00, 0x00, 0x14, 0x49, 0x44, 0x41, 0x54, 0x78, 0x01, 0x01, 0x09, 0x00, 0xF6, 0xFF,
      0x00, 0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0xDD, 0x0B, 0x53, 0x03, 0xB9, 0x9A, 0xA3, 0xD2,
      0xDB, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  EXPECT_EQ(encode_stored_png(image), expected);
}

// Five stored blocks; the sums run over all of them.
TEST(StoredPng, ChecksumsOfALargestIconMatchZlib) {
  const std::vector<std::uint8_t> png = encode_stored_png(patterned_image(256, 256));
  // Signature, IHDR chunk (12 + 13 bytes), then the length and type of IDAT.
  constexpr std::size_t kIdatData = 8 + 25 + 8;
  // 256 rows of 1 + 1024 bytes make 262400; at 65535 a block that takes 5 blocks with 5 header
  // bytes each, and the zlib header and Adler-32 add 6: 262431.
  constexpr std::uint32_t kIdatLength = 262431;
  ASSERT_EQ(png.size(), kIdatData + kIdatLength + 4 + 12);
  EXPECT_EQ(read_u32(png, kIdatData - 8), kIdatLength);
  EXPECT_EQ(read_u32(png, kIdatData + kIdatLength - 4), 0x34D5A472u);  // Adler-32 of the filtered rows
  EXPECT_EQ(read_u32(png, kIdatData + kIdatLength), 0x839BE040u);      // CRC of the IDAT chunk
}

// Sizes that put block boundaries inside rows and rows longer than a block.
TEST(StoredPng, DecodesBackToTheSamePixels) {
  // A 16400-pixel row takes 65601 bytes, more than the 65535 a stored block holds; at 256 x 256
  // the first block ends inside the 64th row.
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {3, 2}, {2, 3}, {256, 256}, {16400, 2}};
  for (const auto& [width, height] : sizes) {
    const RgbaImage image = patterned_image(width, height);
    const std::optional<RgbaImage> decoded = testing::decode_png(encode_stored_png(image));
    ASSERT_TRUE(decoded.has_value()) << width << "x" << height;
    EXPECT_EQ(decoded->width, width);
    EXPECT_EQ(decoded->height, height);
    EXPECT_TRUE(decoded->pixels == image.pixels) << width << "x" << height;
  }
}

TEST(StoredPng, IsEmptyForImagesItCannotEncode) {
  EXPECT_TRUE(encode_stored_png(RgbaImage{}).empty());
  // Zero width matches an empty pixel vector, so the byte count alone would not reject it.
  EXPECT_TRUE(encode_stored_png(RgbaImage{0, 4, {}}).empty());
  // A 2 x 2 image needs 16 bytes; one too few and one too many are both refused.
  EXPECT_TRUE(encode_stored_png(RgbaImage{2, 2, std::vector<std::uint8_t>(15)}).empty());
  EXPECT_TRUE(encode_stored_png(RgbaImage{2, 2, std::vector<std::uint8_t>(17)}).empty());
}

}  // namespace
}  // namespace hourloom::win32
