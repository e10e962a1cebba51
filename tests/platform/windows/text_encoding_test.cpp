/*
 * Pins down the conversions between UTF-16 and UTF-8, above all how malformed input becomes
 * U+FFFD, and the trimming of Unicode white space. Both conversion tests walk a table of the same
 * case type, each comparing in its own direction.
 */
#include "core/text_utf16.hpp"

#include <gtest/gtest.h>

#include <string>

namespace hourloom::win32 {
namespace {

struct Utf16Case {
  const char* name;
  std::wstring utf16;
  std::string utf8;
};

TEST(Utf16ToUtf8, ConvertsPairsAndReplacesUnpairedSurrogates) {
  // Only a high surrogate directly followed by a low one makes a pair. In D83D D83D DE00 the first
  // unit is replaced and the other two still become U+1F600.
  const Utf16Case cases[] = {
      {"empty", L"", ""},
      {"ascii path", L"C:\\Tools\\a.exe", "C:\\Tools\\a.exe"},
      {"two-byte letter", L"\u00C4rger", "\xC3\x84rger"},
      {"three-byte sign", L"\u20AC", "\xE2\x82\xAC"},
      {"surrogate pair", L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {"high surrogate at the end", L"a\xD83D", "a\xEF\xBF\xBD"},
      {"high surrogate before a letter", L"\xD83Dx", "\xEF\xBF\xBDx"},
      {"low surrogate alone", L"\xDE00x", "\xEF\xBF\xBDx"},
      {"pair in the wrong order", L"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"two highs then a low", L"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {"embedded NUL", std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8) << c.name;
}

TEST(Utf8ToUtf16, ConvertsValidTextAndReplacesEachInvalidSubsequenceOnce) {
  // A cut-off but valid beginning such as E2 82 yields one U+FFFD. ED cannot be followed by A0, so
  // ED A0 80 yields three. The split literals stop a hex escape from swallowing the next letter.
  const Utf16Case cases[] = {
      {"all lengths", L"a\u00C4\u20AC\xD83D\xDE00", "a\xC3\x84\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"stray continuation byte", L"a\uFFFD" L"b", "a\x80" "b"},
      {"truncated sequence at the end", L"\uFFFD", "\xE2\x82"},
      {"truncated sequence before ASCII", L"\uFFFD" L"a", "\xE2\x82" "a"},
      {"overlong slash", L"\uFFFD\uFFFD", "\xC0\xAF"},
      {"encoded surrogate", L"\uFFFD\uFFFD\uFFFD", "\xED\xA0\x80"},
      {"above U+10FFFF", L"\uFFFD\uFFFD\uFFFD\uFFFD", "\xF4\x90\x80\x80"},
      {"byte never used", L"\uFFFD", "\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16) << c.name;
}

TEST(TrimWhiteSpace, StripsUnicodeWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(trim_white_space(L"  a b  "), L"a b");
  // Covers the ideographic space and the no-break space as well as ASCII controls.
  EXPECT_EQ(trim_white_space(L"\t\u3000x\u00A0\r\n"), L"x");
  EXPECT_EQ(trim_white_space(L"    "), L"");
  EXPECT_EQ(trim_white_space(L"\u200Bx"), L"\u200Bx");  // a zero-width space is not white space
}

}  // namespace
}  // namespace hourloom::win32
