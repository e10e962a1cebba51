#include "core/text.hpp"

#include <windows.h>

#include <array>

#include "core/text_utf16.hpp"

namespace hourloom {

namespace {

constexpr wchar_t kCapitalIWithDot = 0x0130;
constexpr wchar_t kCombiningDotAbove = 0x0307;
constexpr wchar_t kCapitalSigma = 0x03A3;
constexpr wchar_t kFinalSigma = 0x03C2;

// LCMapStringEx maps one UTF-16 unit to one; the root locale's only
// unconditional expansion is the capital I with dot above.
std::wstring expand_dotted_capital_i(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (const wchar_t c : text) {
    if (c == kCapitalIWithDot) {
      out.push_back(L'i');
      out.push_back(kCombiningDotAbove);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

WORD character_type(DWORD info_type, wchar_t c) {
  WORD type = 0;
  if (!GetStringTypeW(info_type, &c, 1, &type)) return 0;
  return type;
}

bool is_cased(wchar_t c) { return (character_type(CT_CTYPE1, c) & (C1_UPPER | C1_LOWER)) != 0; }

// Windows has no Case_Ignorable property; marks plus the word-internal
// punctuation that Unicode counts as case-ignorable cover what paths contain.
bool is_case_ignorable(wchar_t c) {
  static constexpr std::array<wchar_t, 15> kPunctuation = {
      0x0027, 0x002E, 0x003A, 0x005E, 0x0060, 0x00A8, 0x00AD, 0x00AF,
      0x00B4, 0x00B7, 0x00B8, 0x2018, 0x2019, 0x2024, 0x2027};
  for (const wchar_t p : kPunctuation)
    if (c == p) return true;
  return (character_type(CT_CTYPE3, c) & (C3_NONSPACING | C3_DIACRITIC)) != 0;
}

// Final_Sigma: a capital sigma that ends a word (a cased letter before it, none
// after it, skipping case-ignorable characters) lower-cases to the final form.
bool ends_word(std::wstring_view text, std::size_t at) {
  std::size_t before = at;
  while (before > 0 && is_case_ignorable(text[before - 1])) --before;
  if (before == 0 || !is_cased(text[before - 1])) return false;
  std::size_t after = at + 1;
  while (after < text.size() && is_case_ignorable(text[after])) ++after;
  return after == text.size() || !is_cased(text[after]);
}

// Full Unicode lower-casing as ICU's root locale does it, so that both
// platforms make the same key from the same path.
std::wstring full_lowercase(std::wstring_view text) {
  const std::wstring source = expand_dotted_capital_i(text);
  if (source.empty()) return source;
  const int length = static_cast<int>(source.size());
  std::wstring lower(source.size(), L'\0');
  const int written = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING, source.data(),
                                    length, lower.data(), length, nullptr, nullptr, 0);
  if (written != length) return source;
  for (std::size_t i = 0; i < source.size(); ++i)
    if (source[i] == kCapitalSigma && ends_word(source, i)) lower[i] = kFinalSigma;
  return lower;
}

}  // namespace

// Each maximal invalid UTF-8 subsequence becomes one U+FFFD, as with ICU.
std::string unicode_lowercase(std::string_view utf8) {
  return win32::utf16_to_utf8(full_lowercase(win32::utf8_to_utf16(utf8)));
}

}  // namespace hourloom
