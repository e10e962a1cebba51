#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace hourloom {

// GTK's file chooser asking where to save a file named like `suggested_name`,
// modal over `parent` (may be null), with a filter for `extension`. Runs a
// nested main loop until the user answers: main thread only. Nothing on cancel.
std::optional<std::filesystem::path> run_save_dialog(GtkWindow* parent, std::string_view suggested_name,
                                                     std::string_view extension);

// GTK's file chooser in folder mode, modal over `parent` (may be null),
// opening at `start` when that is a folder. Main thread only, like the save
// dialog. Nothing on cancel.
std::optional<std::filesystem::path> run_folder_dialog(GtkWindow* parent, std::string_view title,
                                                       const std::filesystem::path& start);

}  // namespace hourloom
