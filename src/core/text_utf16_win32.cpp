#include "core/text_utf16.hpp"

#include <cstdint>

namespace hourloom::win32 {

namespace {

constexpr char32_t kReplacement = U'\uFFFD';

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void append_utf16(std::wstring& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<wchar_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
  }
}

// The lead byte fixes the sequence length and the range of the second byte,
// which rules out overlong forms, surrogates and values above U+10FFFF.
struct LeadByte {
  int continuation_bytes = 0;
  std::uint8_t second_min = 0x80;
  std::uint8_t second_max = 0xBF;
  char32_t initial = 0;
};

bool classify_lead(std::uint8_t byte, LeadByte& lead) {
  if (byte >= 0xC2 && byte <= 0xDF) lead = {1, 0x80, 0xBF, byte & 0x1Fu};
  else if (byte == 0xE0) lead = {2, 0xA0, 0xBF, 0};
  else if (byte == 0xED) lead = {2, 0x80, 0x9F, 0x0D};
  else if (byte >= 0xE1 && byte <= 0xEF) lead = {2, 0x80, 0xBF, byte & 0x0Fu};
  else if (byte == 0xF0) lead = {3, 0x90, 0xBF, 0};
  else if (byte >= 0xF1 && byte <= 0xF3) lead = {3, 0x80, 0xBF, byte & 0x07u};
  else if (byte == 0xF4) lead = {3, 0x80, 0x8F, 4};
  else return false;
  return true;
}

bool is_white_space(wchar_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string utf16_to_utf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = static_cast<char16_t>(text[i]);
    if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(static_cast<char16_t>(text[i + 1]))) {
      const char32_t low = static_cast<char16_t>(text[++i]);
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

std::wstring utf8_to_utf16(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<std::uint8_t>(text[i++]);
    if (byte < 0x80) {
      out.push_back(static_cast<wchar_t>(byte));
      continue;
    }
    LeadByte lead;
    if (!classify_lead(byte, lead)) {
      append_utf16(out, kReplacement);
      continue;
    }
    char32_t c = lead.initial;
    std::uint8_t min = lead.second_min;
    std::uint8_t max = lead.second_max;
    int remaining = lead.continuation_bytes;
    while (remaining > 0 && i < text.size()) {
      const auto next = static_cast<std::uint8_t>(text[i]);
      if (next < min || next > max) break;
      c = (c << 6) | (next & 0x3Fu);
      ++i;
      --remaining;
      min = 0x80;
      max = 0xBF;
    }
    append_utf16(out, remaining == 0 ? c : kReplacement);
  }
  return out;
}

std::wstring_view trim_white_space(std::wstring_view text) {
  while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace hourloom::win32
