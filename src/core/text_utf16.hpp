#pragma once

#include <string>
#include <string_view>

// Windows only: wchar_t text is UTF-16 there.
namespace hourloom::win32 {

// UTF-16 as Windows hands it out; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::wstring_view text);

// Each maximal invalid UTF-8 subsequence becomes one U+FFFD.
std::wstring utf8_to_utf16(std::string_view text);

// Strips characters with the Unicode White_Space property (all of them lie in
// the Basic Multilingual Plane) from both ends.
std::wstring_view trim_white_space(std::wstring_view text);

}  // namespace hourloom::win32
