#include "core/text.hpp"

#include <cstdint>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace hourloom {

namespace {

// ICU's UTF-8 iteration macros are written in C style.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wconversion"

UChar32 next_code_point(std::string_view text, int32_t& offset) {
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, static_cast<int32_t>(text.size()), c);
  return c;
}

UChar32 previous_code_point(std::string_view text, int32_t& offset) {
  UChar32 c = 0;
  U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, offset, c);
  return c;
}

#pragma GCC diagnostic pop

bool is_space_at(std::string_view text, std::size_t offset, std::size_t& next) {
  int32_t i = static_cast<int32_t>(offset);
  const UChar32 c = next_code_point(text, i);
  next = static_cast<std::size_t>(i);
  return c >= 0 && u_isUWhiteSpace(c);
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t next = 0;
  while (!text.empty() && is_space_at(text, 0, next)) text.remove_prefix(next);
  while (!text.empty()) {
    int32_t start = static_cast<int32_t>(text.size());
    const UChar32 c = previous_code_point(text, start);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    text.remove_suffix(text.size() - static_cast<std::size_t>(start));
  }
  return text;
}

std::string unicode_lowercase(std::string_view utf8) {
  if (utf8.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  std::vector<UChar> utf16(utf8.size() + 1);
  int32_t utf16_length = 0;
  u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &utf16_length, utf8.data(),
                       static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return std::string(utf8);

  std::vector<UChar> lower(static_cast<std::size_t>(utf16_length) * 3 + 1);
  status = U_ZERO_ERROR;
  const int32_t lower_length = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), utf16.data(),
                                            utf16_length, "", &status);
  if (U_FAILURE(status)) return std::string(utf8);

  std::string out(static_cast<std::size_t>(lower_length) * 3, '\0');
  int32_t out_length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_length, lower.data(), lower_length, &status);
  if (U_FAILURE(status)) return std::string(utf8);
  out.resize(static_cast<std::size_t>(out_length));
  return out;
}

}  // namespace hourloom
