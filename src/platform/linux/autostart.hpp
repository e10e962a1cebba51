#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace hourloom {

// $XDG_CONFIG_HOME/autostart/org.hourloom.Hourloom.desktop
std::filesystem::path autostart_file();

// The entry that starts `executable` with "--minimized" at login.
std::string autostart_entry(const std::filesystem::path& executable);

// Whether an autostart entry's text asks for a start at login: not when it is
// marked Hidden or disabled through X-GNOME-Autostart-enabled, nor when it is
// unreadable as a desktop entry.
bool autostart_entry_enabled(std::string_view text);

// The running program's executable (/proc/self/exe).
[[nodiscard]] Result<std::filesystem::path> own_executable();

[[nodiscard]] Result<void> write_autostart_entry(const std::filesystem::path& file, const std::filesystem::path& executable);
[[nodiscard]] Result<void> remove_autostart_entry(const std::filesystem::path& file);
// False when the file is absent.
[[nodiscard]] Result<bool> read_autostart_enabled(const std::filesystem::path& file);

}  // namespace hourloom
