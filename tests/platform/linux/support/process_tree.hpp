#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace hourloom::testing {

// The short names (comm) of every process below `root`: its children, theirs, and so on.
std::vector<std::string> descendant_names(pid_t root);

// The ids of those among them whose short name starts with `prefix` (the
// kernel keeps only its first 15 characters).
std::vector<pid_t> descendants_named(pid_t root, std::string_view prefix);

// How many of them belong to the web engine (WebKitWebProcess, WebKitNetworkProcess, ...).
int web_engine_processes(pid_t root);

}  // namespace hourloom::testing
