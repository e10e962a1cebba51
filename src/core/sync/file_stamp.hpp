#pragma once

#include <filesystem>
#include <string>

namespace hourloom {

// The file's size and last write time at the finest grain the platform keeps;
// empty when the file cannot be read. Equal stamps mean "not rewritten since".
std::string file_stamp(const std::filesystem::path& file);

}  // namespace hourloom
