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

}  // namespace hourloom
