#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace hourloom::cli {

struct Options {
  std::filesystem::path data_dir;
  std::string verb;
  std::vector<std::string> operands;  // what follows the verb
};

// The application's own data directory: on Linux $XDG_DATA_HOME (or
// ~/.local/share)/org.hourloom.Hourloom, on Windows the roaming application
// data folder's org.hourloom.Hourloom.
[[nodiscard]] Result<std::filesystem::path> default_data_dir();

[[nodiscard]] Result<Options> parse_options(const std::vector<std::string>& args);

// Strict unsigned decimal for --days and --seed.
std::optional<std::int64_t> parse_count(const std::string& text);

// The whole program, given its arguments (without the program name) as UTF-8.
int run_cli(const std::vector<std::string>& args);

}  // namespace hourloom::cli
