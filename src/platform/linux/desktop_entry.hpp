#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hourloom {

// The parts of an application's desktop entry this program uses.
struct DesktopEntry {
  std::string name;  // localised for the current locale where the entry has it
  std::string icon;
  std::vector<std::string> exec;  // the Exec line split into arguments
  std::string try_exec;
  std::string startup_wm_class;
};

// Quotes one argument for an Exec line (double quotes, with \ " ` $ escaped
// and % doubled), ready to be written as a desktop entry value.
std::string quote_exec_argument(std::string_view argument);

// Escapes a value for a desktop entry file (backslash, newline, tab, return).
std::string escape_entry_value(std::string_view value);

// Splits an unescaped Exec value into arguments under the entry format's
// quoting rules; empty when it is malformed.
std::vector<std::string> split_exec(std::string_view exec);

// Reads a desktop entry of type Application; empty for other types, for
// entries marked Hidden and for unreadable files.
std::optional<DesktopEntry> read_desktop_entry(const std::filesystem::path& file);

// The applications folders of the XDG data directories, most important first.
std::vector<std::filesystem::path> application_dirs();

// The entry whose Exec program or TryExec is `executable` (compared after
// resolving the search path and symbolic links). An entry shadowed by one of
// the same id in a more important folder is not considered.
std::optional<DesktopEntry> desktop_entry_for_executable(const std::filesystem::path& executable,
                                                         const std::vector<std::filesystem::path>& dirs);

// The executable of the application a Wayland compositor names only by its app
// id: the desktop entry whose id is the app id (the Wayland convention), else
// one whose id or StartupWMClass matches it in any letter case (X11 classes),
// and of that entry the TryExec program, else the Exec program, found on the
// search path. Nothing when no entry matches or its program is not there.
std::optional<std::filesystem::path> executable_for_app_id(const std::string& app_id, const std::vector<std::filesystem::path>& dirs);

}  // namespace hourloom
