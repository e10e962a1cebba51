#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace hourloom::testing {

// The short names (comm) of every process below `root`: its children, theirs, and so on.
std::vector<std::string> descendant_names(pid_t root);

// How many of them belong to the web engine (WebKitWebProcess, WebKitNetworkProcess, ...).
int web_engine_processes(pid_t root);

}  // namespace hourloom::testing
