#include "core/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace hourloom {
namespace {

TEST(UnicodeLowercase, LowersEveryScriptWithFullMappingsUnderTheRootLocale) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"ABC xyz 123", "abc xyz 123"},
      {"\xC3\x84", "\xC3\xA4"},  // Ä -> ä
      {"C:\\Program Files\\\xC3\x84PP.EXE", "c:\\program files\\\xC3\xA4pp.exe"},
      {"\xC4\xB0", "i\xCC\x87"},                          // İ -> i + combining dot above (not Turkish "i")
      {"I", "i"},                                          // not the Turkish dotless ı
      {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1"},  // ΣΟΦΙΑ -> σοφια
      {"\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8"},                                  // ПРИ -> при
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},          // Deseret 𐐀 -> 𐐨 (outside the BMP)
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},  // no case: unchanged
      {std::string("A\0B", 3), std::string("a\0b", 3)},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(unicode_lowercase(input), expected) << input;
  }
}

TEST(UnicodeLowercase, ReplacesInvalidUtf8WithTheReplacementCharacter) {
  const std::string replacement = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"A\xFF" "B", "a" + replacement + "b"},
      {"\xC3", replacement},                           // truncated sequence at the end
      {"X\xED\xA0\x80", "x" + replacement + replacement + replacement},  // encoded surrogate
      {"\xC0\xAF", replacement + replacement},         // overlong "/"
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(unicode_lowercase(input), expected);
  }
}

TEST(UnicodeLowercase, LongTextThatGrowsIsNotCut) {
  std::string input;
  std::string expected;
  for (int i = 0; i < 2000; ++i) {
    input += "\xC4\xB0";  // 2 bytes become 3
    expected += "i\xCC\x87";
  }
  EXPECT_EQ(unicode_lowercase(input), expected);
}

TEST(TrimUnicodeSpace, RemovesWhiteSpaceOfAnyScriptFromBothEndsOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"   ", ""},
      {" a b ", "a b"},
      {"\t\n\v\f\r12\r\n", "12"},
      {"\xC2\xA0" "12\xC2\xA0", "12"},                    // U+00A0 no-break space
      {"\xE3\x80\x80" "12\xE3\x80\x80", "12"},            // U+3000 ideographic space
      {"\xE2\x80\x83" "x\xE2\x80\xA8\xE2\x80\xAF", "x"},  // U+2003, U+2028, U+202F
      {"\xC2\x85" "x", "x"},                              // U+0085 next line
      {"\xE2\x80\x8B" "x\xE2\x80\x8B", "\xE2\x80\x8B" "x\xE2\x80\x8B"},  // zero-width space is not white space
      {"\xEF\xBB\xBF" "x", "\xEF\xBB\xBF" "x"},           // byte order mark is not white space
      {"\xFF x \xFF", "\xFF x \xFF"},                      // invalid bytes stop the trim
      {" \xC2", "\xC2"},                                  // truncated sequence at the end
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(trim_unicode_space(input), expected) << input;
  }
}

}  // namespace
}  // namespace hourloom
