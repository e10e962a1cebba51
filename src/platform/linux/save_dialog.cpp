/*
 * Asks the user for a file to write or a folder to use through GTK's file chooser. Both functions
 * work the same way: build the dialog, set where it opens, run it in a nested loop, copy the
 * chosen name out, then destroy the widget. Nothing is kept between calls, and no file is created
 * or opened here.
 */
#include "platform/linux/save_dialog.hpp"

#include <string>
#include <system_error>

#include "platform/linux/glib_util.hpp"

namespace hourloom {

std::optional<std::filesystem::path> run_save_dialog(GtkWindow* parent, std::string_view suggested_name,
                                                     std::string_view extension) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new("Export sessions", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS)) {
    gtk_file_chooser_set_current_folder(chooser, documents);
  }
  // The view need not end in a terminator, so a std::string copy supplies one for the C call.
  gtk_file_chooser_set_current_name(chooser, std::string(suggested_name).c_str());

  // Used only in the filter's visible name: "json" shows "JSON files" and matches "*.json".
  const std::string upper = extension == "json" ? "JSON" : "CSV";
  GtkFileFilter* matching = gtk_file_filter_new();
  gtk_file_filter_set_name(matching, (upper + " files").c_str());
  gtk_file_filter_add_pattern(matching, ("*." + std::string(extension)).c_str());
  gtk_file_chooser_add_filter(chooser, matching);  // takes the floating reference
  GtkFileFilter* all = gtk_file_filter_new();
  gtk_file_filter_set_name(all, "All files");
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_chooser_add_filter(chooser, all);

  std::optional<std::filesystem::path> chosen;
  // Closing the window or pressing Escape returns another response code, so it counts as a cancel.
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // The name is allocated for the caller, and GCharPtr frees it. It is null when the choice has
    // no local path, and then the result stays empty.
    if (GCharPtr file{gtk_file_chooser_get_filename(chooser)}) chosen = std::filesystem::path(file.get());
  }
  // GTK itself holds a reference to a toplevel window, so it must be destroyed explicitly; the
  // name has to be read before this.
  gtk_widget_destroy(dialog);
  return chosen;
}

std::optional<std::filesystem::path> run_folder_dialog(GtkWindow* parent, std::string_view title,
                                                       const std::filesystem::path& start) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(std::string(title).c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                  "_Cancel", GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // The folder is used by its path: only places that have one can be chosen
  // (a share mounted through GVFS has one in its FUSE folder).
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_create_folders(chooser, TRUE);
  std::error_code ec;
  // The error_code overload keeps an unreadable path from throwing; it then counts as no folder
  // and the dialog opens at home.
  if (!start.empty() && std::filesystem::is_directory(start, ec)) {
    gtk_file_chooser_set_current_folder(chooser, start.c_str());
  } else if (const char* home = g_get_home_dir()) {
    gtk_file_chooser_set_current_folder(chooser, home);
  }
  std::optional<std::filesystem::path> chosen;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (GCharPtr folder{gtk_file_chooser_get_filename(chooser)}) chosen = std::filesystem::path(folder.get());
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

}  // namespace hourloom
