#pragma once

#include <string>
#include <string_view>

namespace hourloom {

// Strips characters with the Unicode White_Space property from both ends of UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);

// Full Unicode lower-casing under the root locale (so "İ" becomes "i̇", not "i").
// Invalid UTF-8 sequences become U+FFFD.
std::string unicode_lowercase(std::string_view utf8);

}  // namespace hourloom
