/*
 * Turns the information options into finished text, newline included, and leaves printing and
 * exiting to the caller.
 */
#include "core/app/command_line.hpp"

#include <algorithm>

#include "core/app/application.hpp"

namespace hourloom {

std::string version_line(std::string_view program) { return std::string(program) + " " + HOURLOOM_VERSION + "\n"; }

std::optional<std::string> desktop_info_text(const std::vector<std::string>& args) {
  // The first of the two wins, as for hourloom-cli: nothing else on the line matters.
  const auto asked = std::ranges::find_if(args, [](const std::string& arg) { return arg == "--help" || arg == "--version"; });
  if (asked == args.end()) return std::nullopt;
  if (*asked == "--version") return version_line("hourloom");
  // The first piece is made a std::string because two plain character pointers cannot be joined
  // with +; the pieces after it, constants included, are then appended to that string.
  return std::string("usage: hourloom [") + kMinimizedArgument + "]\n" +  //
         "       hourloom " + std::string(kInfoOptionsUsage) + "\n" +
         "\n"
         "Records which application is in front, once a second, into a database on this\n"
         "computer, and shows it in a window and a tray icon.\n"
         "\n"
         "  " + kMinimizedArgument + "  start in the tray without showing the window (as at log-in)\n"
         "  --help       print this help and exit\n"
         "  --version    print the version and exit\n"
         "\n"
         "A second start shows the window of the Hourloom already running.\n"
         "The data folder and the scriptable commands are hourloom-cli's: see hourloom-cli --help.\n";
}

}  // namespace hourloom
