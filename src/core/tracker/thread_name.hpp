#pragma once

#include <string>
#include <string_view>
#include <thread>

namespace hourloom {

// Names a thread for debuggers and process viewers; a name the system cannot
// hold whole is cut rather than lost.
void name_thread(std::thread& thread, std::string_view name);

// The name the system keeps for a thread; empty when it has none or cannot say.
std::string thread_name(std::thread& thread);

}  // namespace hourloom
