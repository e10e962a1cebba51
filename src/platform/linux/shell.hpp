#pragma once

namespace hourloom {

// The process entry on Linux: one instance per user session, GTK's main loop,
// the program's start-up and its exit path. Returns the exit code.
int run_shell(int argc, char** argv);

}  // namespace hourloom
