#pragma once

#include <string>

namespace hourloom {

// The name a computer goes by until its user gives it another: the host name.
std::string host_name();
// "linux" or "windows": what the other computers show beside the name.
const char* this_platform();

}  // namespace hourloom
