#pragma once

#include <string>
#include <string_view>

namespace hourloom::win32 {

// Full Unicode lower-casing as the root locale does it, so that a key made on
// Windows equals the one the portable core makes with ICU.
std::wstring full_lowercase(std::wstring_view text);

// The identity of an application: its image path (UTF-8) under full
// lower-casing, in UTF-8.
std::string exe_key_for_path(std::string_view executable_path);

}  // namespace hourloom::win32
