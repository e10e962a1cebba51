#pragma once

#include <string_view>

namespace hourloom::win32 {

// Tells the user why the program cannot go on. A program started from
// Explorer has no standard error, and the text goes into a message box; one
// started from a console, a script or a test writes it to standard error,
// where a box would wait for a click nobody gives.
void report_error(std::string_view text);

// The same for what the user asked to see (the usage, the version): standard
// output when there is one, the console the program was started from, or
// else a message box.
void report_text(std::string_view text);

}  // namespace hourloom::win32
