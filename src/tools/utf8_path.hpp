#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace hourloom::cli {

// The program's strings are UTF-8 on every platform. A std::string given to
// std::filesystem::path means the ANSI code page on Windows, so paths cross
// over through these two.
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string utf8_from_path(const std::filesystem::path& path);

}  // namespace hourloom::cli
