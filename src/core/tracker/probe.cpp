#include "core/tracker/probe.hpp"

#include "core/text.hpp"

namespace hourloom {

std::string exe_key_for_path(const std::string& executable_path) { return unicode_lowercase(executable_path); }

}  // namespace hourloom
