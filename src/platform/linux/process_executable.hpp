#pragma once

#include <optional>
#include <string>

namespace hourloom {

// The image path of a running process as the kernel reports it (/proc/PID/exe),
// without the " (deleted)" mark of an executable replaced on disk since it was
// started, so an updated program keeps its identity. Empty when unreadable.
std::optional<std::string> process_executable(const std::string& proc_entry);  // a pid or "self"

}  // namespace hourloom
