#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hourloom::win32 {

// The final path component without its last extension ("my.tool.exe" gives
// "my.tool", ".hidden" stays ".hidden"); the whole path when there is no
// final component.
std::wstring_view file_stem_or_path(std::wstring_view path);

// The trimmed FileDescription of the executable's version resource, looked
// up under its listed translations and then the usual English and neutral
// ones. Absent when there is none or the first one found is blank.
std::optional<std::wstring> file_description(const std::wstring& path);

// A human-readable name: the file description, else the file stem. Reads the
// file every time; callers cache it per executable.
std::string display_name_for(const std::wstring& path);

}  // namespace hourloom::win32
