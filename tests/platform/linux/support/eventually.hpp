#pragma once

#include <glib.h>

#include <chrono>
#include <thread>

namespace hourloom::testing {

// Polls `condition` until it holds or the deadline passes, running this
// thread's GLib main context in between so in-process windows and D-Bus
// replies make progress. Returns the last result.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds deadline = std::chrono::seconds(15)) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (true) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    bool busy = false;
    while (g_main_context_iteration(nullptr, FALSE)) busy = true;
    if (!busy) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace hourloom::testing
