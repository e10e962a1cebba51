/*
 * Writes, removes and reads the desktop entry that starts the program at login. Writing builds the
 * whole text with autostart_entry and replaces the file; reading passes the file's text to
 * autostart_entry_enabled. The file path comes from the caller, and failures return as errors with
 * the system's or GLib's message.
 */
#include "platform/linux/autostart.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/app/application.hpp"
#include "platform/linux/desktop_entry.hpp"
#include "platform/linux/glib_util.hpp"
#include "platform/linux/process_executable.hpp"

namespace hourloom {
namespace fs = std::filesystem;
namespace {

constexpr const char* kGroup = "Desktop Entry";

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

// GKeyFile's booleans accept only true/false (and 1/0); anything else is not a choice of the user.
bool key_is(GKeyFile* keys, const char* key, bool value) {
  GError* raw_error = nullptr;
  const bool stored = g_key_file_get_boolean(keys, kGroup, key, &raw_error) != FALSE;
  // A missing key is an error as well, so it matches neither true nor false.
  if (raw_error != nullptr) {
    g_error_free(raw_error);
    return false;
  }
  return stored == value;
}

}  // namespace

fs::path autostart_file() { return fs::path(g_get_user_config_dir()) / "autostart" / (std::string(kAppIdentifier) + ".desktop"); }

std::string autostart_entry(const fs::path& executable) {
  // The path is escaped twice, first for the Exec line's quoting, then for the file format.
  // /opt/a$b becomes "/opt/a\$b" in quotes, and the file holds "/opt/a\\$b".
  return std::string("[Desktop Entry]\n") +
         "Type=Application\n"
         "Name=Hourloom\n"
         "Comment=Personal time tracker\n"
         "Exec=" + escape_entry_value(quote_exec_argument(executable.string()) + " " + kMinimizedArgument) + "\n" +
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool autostart_entry_enabled(std::string_view text) {
  std::unique_ptr<GKeyFile, KeyFileFree> keys(g_key_file_new());
  if (!g_key_file_load_from_data(keys.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) return false;
  if (!g_key_file_has_group(keys.get(), kGroup)) return false;
  // Only an explicit Hidden=true or X-GNOME-Autostart-enabled=false turns the entry off; with
  // neither key it counts as enabled.
  return !key_is(keys.get(), "Hidden", true) && !key_is(keys.get(), "X-GNOME-Autostart-enabled", false);
}

Result<fs::path> own_executable() {
  const auto path = process_executable("self");
  if (!path) return fail(std::string("cannot read /proc/self/exe: ") + std::strerror(errno));
  return fs::path(*path);
}

Result<void> write_autostart_entry(const fs::path& file, const fs::path& executable) {
  // The autostart folder may not exist yet in a new profile; one that is already there is no
  // error.
  if (g_mkdir_with_parents(file.parent_path().c_str(), 0755) != 0) return fail(std::strerror(errno));
  const std::string text = autostart_entry(executable);
  GError* raw_error = nullptr;
  // GLib writes a temporary file and renames it over the target, so a failed write does not leave
  // half an entry.
  if (!g_file_set_contents(file.c_str(), text.data(), static_cast<gssize>(text.size()), &raw_error)) {
    GErrorPtr error(raw_error);
    return fail(error->message);
  }
  return {};
}

Result<void> remove_autostart_entry(const fs::path& file) {
  // A file that is already gone counts as removed, so disabling twice succeeds.
  if (g_unlink(file.c_str()) != 0 && errno != ENOENT) return fail(std::strerror(errno));
  return {};
}

Result<bool> read_autostart_enabled(const fs::path& file) {
  gchar* contents = nullptr;
  gsize length = 0;
  GError* raw_error = nullptr;
  if (!g_file_get_contents(file.c_str(), &contents, &length, &raw_error)) {
    GErrorPtr error(raw_error);
    // Only absence means "off"; other failures, such as a denied read, are reported.
    if (g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT)) return false;
    return fail(error->message);
  }
  GCharPtr owned(contents);
  return autostart_entry_enabled(std::string_view(contents, length));
}

}  // namespace hourloom
