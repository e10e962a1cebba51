/*
 * Builds a complete PNG file in memory from RGBA pixels, without compressing them.
 * encode_stored_png rejects unusable sizes first, since the helpers below do no checking of their
 * own. The pixels then pass through filtered_rows and zlib_stored, and put_chunk frames the result
 * with its length and checksum. Two checksums are involved: Adler-32 over the raw rows inside the
 * zlib stream, and CRC-32 around each chunk.
 */
#include "platform/windows/png_writer.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace hourloom::win32 {

namespace {

constexpr std::uint32_t kMaxDimension = 0x7FFFFFFF;
// A stored block gives its length in 16 bits, so longer data has to be split.
constexpr std::size_t kMaxStoredBlock = 0xFFFF;
// A chunk's length field is limited to 2^31 - 1; stay well clear with the
// zlib framing of the stored blocks.
constexpr std::size_t kMaxRawBytes = 0x7F000000;

constexpr std::array<std::uint32_t, 256> make_crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = make_crc_table();

// The register starts with all bits set and is inverted at the end, as PNG's CRC requires.
std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (const std::uint8_t b : bytes) c = kCrcTable[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Reducing after each byte keeps both sums below 65521, so each fits its 16-bit half of the
// result. The single byte 1 gives a = 2 and b = 2, hence 0x00020002.
std::uint32_t adler32(std::span<const std::uint8_t> bytes) {
  constexpr std::uint32_t kModulus = 65521;
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const std::uint8_t byte : bytes) {
    a = (a + byte) % kModulus;
    b = (b + a) % kModulus;
  }
  return (b << 16) | a;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void put_u16_little(std::vector<std::uint8_t>& out, std::size_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// The length counts the data alone, while the CRC covers type and data; that is why crc_start is
// taken after the length is written.
void put_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t crc_start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  put_u32(out, crc32(std::span(out).subspan(crc_start)));
}

// Each row gets filter type 0 (none) in front of its pixels.
std::vector<std::uint8_t> filtered_rows(const RgbaImage& image) {
  const std::size_t row_bytes = std::size_t{image.width} * 4;
  std::vector<std::uint8_t> raw;
  raw.reserve((row_bytes + 1) * image.height);
  for (std::size_t row = 0; row < image.height; ++row) {
    raw.push_back(0);
    const auto first = image.pixels.begin() + static_cast<std::ptrdiff_t>(row * row_bytes);
    raw.insert(raw.end(), first, first + static_cast<std::ptrdiff_t>(row_bytes));
  }
  return raw;
}

// A zlib stream of stored deflate blocks.
std::vector<std::uint8_t> zlib_stored(std::span<const std::uint8_t> raw) {
  std::vector<std::uint8_t> out{0x78, 0x01};
  std::size_t offset = 0;
  // The body runs at least once, so empty input still gets its final block. 70000 bytes become a
  // block of 65535 marked 0 and one of 4465 marked 1.
  do {
    const std::size_t length = std::min(kMaxStoredBlock, raw.size() - offset);
    const bool last = offset + length == raw.size();
    out.push_back(last ? 1 : 0);
    put_u16_little(out, length);
    // The length's complement; the mask drops the higher bits that ~ sets in a size_t.
    put_u16_little(out, ~length & 0xFFFF);
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(offset),
               raw.begin() + static_cast<std::ptrdiff_t>(offset + length));
    offset += length;
  } while (offset < raw.size());
  // Big-endian, unlike the block lengths above.
  put_u32(out, adler32(raw));
  return out;
}

}  // namespace

std::vector<std::uint8_t> encode_stored_png(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 || image.width > kMaxDimension || image.height > kMaxDimension) return {};
  // filtered_rows relies on this match: it steps through the pixels by width and height alone.
  if (image.pixels.size() != std::size_t{image.width} * image.height * 4) return {};
  if ((std::size_t{image.width} * 4 + 1) * image.height > kMaxRawBytes) return {};

  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  put_u32(header, image.width);
  put_u32(header, image.height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter choice, no interlace
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", zlib_stored(filtered_rows(image)));
  put_chunk(png, "IEND", {});
  return png;
}

}  // namespace hourloom::win32
