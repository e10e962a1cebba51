#pragma once

#include <functional>

namespace hourloom {

// Remembers the calling thread as the one that runs GTK's main context.
void adopt_main_thread();
bool on_main_thread();

// Runs `task` now when called on the main thread, otherwise queues it on the
// main context and returns at once: callers from other threads never wait for
// the main thread, which may itself be waiting for them at exit.
void run_on_main(std::function<void()> task);

// Always queues, also on the main thread (for work that must not re-enter the caller).
void post_to_main(std::function<void()> task);

}  // namespace hourloom
