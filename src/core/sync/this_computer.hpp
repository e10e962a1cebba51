#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace hourloom {

// The name a computer goes by until its user gives it another: the host name.
std::string host_name();
// "linux" or "windows": what the other computers show beside the name.
const char* this_platform();
// The user's home folder, for a typed path that starts with "~"; none when the
// system does not say.
std::optional<std::filesystem::path> home_folder();

}  // namespace hourloom
