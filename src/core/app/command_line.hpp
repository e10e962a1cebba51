#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hourloom {

// The line `--version` prints: the program's name and the product's version.
std::string version_line(std::string_view program);

// The usage line every Hourloom program shares.
inline constexpr std::string_view kInfoOptionsUsage = "--help | --version";

// What `hourloom --help` or `hourloom --version` prints, wherever the option
// stands on the line; nothing when the arguments ask for neither, and the
// program starts as usual.
std::optional<std::string> desktop_info_text(const std::vector<std::string>& args);

}  // namespace hourloom
