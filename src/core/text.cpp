#include "core/text.hpp"

#include <array>
#include <cstdint>

namespace hourloom {

namespace {

// The characters with the Unicode White_Space property, a list the standard
// keeps stable, so no character database is needed for it on any platform.
constexpr std::array<char32_t, 25> kWhiteSpace = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
    0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

bool is_white_space(char32_t c) {
  for (const char32_t space : kWhiteSpace)
    if (c == space) return true;
  return false;
}

std::uint8_t byte_at(std::string_view text, std::size_t i) { return static_cast<std::uint8_t>(text[i]); }

bool is_continuation(std::uint8_t byte) { return (byte & 0xC0u) == 0x80u; }

// Every white-space character is at most three bytes long in UTF-8; a longer
// or malformed sequence is simply not white space, which is all trimming asks.
std::size_t white_space_length(std::string_view text, std::size_t at) {
  const std::uint8_t lead = byte_at(text, at);
  if (lead < 0x80) return is_white_space(lead) ? 1 : 0;
  std::size_t length = 0;
  char32_t c = 0;
  if ((lead & 0xE0u) == 0xC0u) {
    length = 2;
    c = lead & 0x1Fu;
  } else if ((lead & 0xF0u) == 0xE0u) {
    length = 3;
    c = lead & 0x0Fu;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (!is_continuation(byte_at(text, at + i))) return 0;
    c = (c << 6) | (byte_at(text, at + i) & 0x3Fu);
  }
  const char32_t smallest = length == 2 ? 0x80 : 0x800;  // overlong forms are malformed
  return c >= smallest && is_white_space(c) ? length : 0;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = white_space_length(text, 0);
    if (length == 0) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    // Step back over continuation bytes to the start of the last character.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 3 && is_continuation(byte_at(text, start))) --start;
    const std::size_t length = white_space_length(text, start);
    if (length == 0 || start + length != text.size()) break;
    text.remove_suffix(length);
  }
  return text;
}

}  // namespace hourloom
