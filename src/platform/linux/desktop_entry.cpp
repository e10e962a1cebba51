/*
 * Reads desktop entries and matches them with programs both ways: from an executable to its entry,
 * and from an app id to an executable. Both searches walk the folders with for_each_entry, parse
 * files with read_desktop_entry and compare or return the canonical paths of resolve_program. For
 * the text of Exec lines, quote_exec_argument and escape_entry_value serve writing, while
 * split_exec takes the quoting apart again.
 */
#include "platform/linux/desktop_entry.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <system_error>
#include <utility>

#include "platform/linux/glib_util.hpp"

namespace hourloom {
namespace fs = std::filesystem;
namespace {

constexpr const char* kGroup = "Desktop Entry";

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

std::string entry_string(GKeyFile* file, const char* key) {
  // GKeyFile already undoes the file format's own escapes, so split_exec has only the Exec quoting
  // left to handle.
  return take_string(g_key_file_get_string(file, kGroup, key, nullptr));
}

// Exec lines often start the program through env with variable assignments.
std::string program_of(const std::vector<std::string>& exec) {
  // "env LANG=C /usr/bin/app" gives /usr/bin/app; env with nothing but assignments after it gives
  // an empty string.
  std::size_t first = 0;
  if (!exec.empty() && fs::path(exec[0]).filename() == "env") {
    first = 1;
    while (first < exec.size() && exec[first].find('=') != std::string::npos) ++first;
  }
  return first < exec.size() ? exec[first] : std::string();
}

std::optional<fs::path> resolve_program(const std::string& program) {
  if (program.empty()) return std::nullopt;
  fs::path path;
  // A name with a slash is taken as a path; a bare name is looked up in PATH.
  if (program.find('/') != std::string::npos) {
    path = program;
  } else {
    const std::string found = take_string(g_find_program_in_path(program.c_str()));
    if (found.empty()) return std::nullopt;
    path = found;
  }
  // A relative path would be resolved against this process's working directory, which says nothing
  // about the entry.
  if (!path.is_absolute()) return std::nullopt;
  std::error_code error;
  // Resolves symbolic links and fails for a missing file, so a result names something that exists.
  fs::path canonical = fs::canonical(path, error);
  if (error) return std::nullopt;
  return canonical;
}

std::string ascii_lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Calls `visit(id, file)` for each desktop entry file, most important folder
// first, skipping ids shadowed by a more important folder, until it returns true.
template <class Visit>
void for_each_entry(const std::vector<fs::path>& dirs, Visit&& visit) {
  std::set<std::string> seen_ids;
  std::error_code error;
  for (const fs::path& dir : dirs) {
    // A folder that is missing or cannot be read sets `error`, which ends this loop; the walk goes
    // on with the next folder.
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, error), end; !error && it != end;
         it.increment(error)) {
      if (it->path().extension() != ".desktop") continue;
      // The desktop file id: the path below the folder with '/' turned into '-'.
      std::string id = it->path().lexically_relative(dir).generic_string();
      // kde/viewer.desktop below the folder gets the id kde-viewer.desktop.
      std::ranges::replace(id, '/', '-');
      // The id is taken before the file is read, so a Hidden entry in the user's folder still
      // masks the system entry of the same id.
      if (!seen_ids.insert(id).second) continue;
      if (visit(id, it->path())) return;
    }
    error.clear();
  }
}

// `executable` must already be canonical, since it is compared with resolved paths as they are.
bool runs(const DesktopEntry& entry, const fs::path& executable) {
  for (const std::string& program : {program_of(entry.exec), entry.try_exec}) {
    if (const auto resolved = resolve_program(program); resolved && *resolved == executable) return true;
  }
  return false;
}

}  // namespace

std::string quote_exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A single % would begin a field code such as %f.
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

std::string escape_entry_value(std::string_view value) {
  std::string escaped;
  for (const char c : value) {
    switch (c) {
      case '\\': escaped += "\\\\"; break;
      case '\n': escaped += "\\n"; break;
      case '\t': escaped += "\\t"; break;
      case '\r': escaped += "\\r"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::vector<std::string> split_exec(std::string_view exec) {
  std::vector<std::string> arguments;
  std::string current;
  // Kept apart from `current` so that a quoted empty string "" still counts as an argument.
  bool in_argument = false;
  bool quoted = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    // Inside quotes blanks belong to the argument, and a backslash escapes only the four listed
    // characters; before others it stays. Thus "a\$b c" in quotes is the one argument a$b c.
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < exec.size() && std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
        current += exec[++i];
      } else {
        current += c;
      }
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (in_argument) arguments.push_back(std::exchange(current, {}));
      in_argument = false;
    } else if (c == '"') {
      quoted = in_argument = true;
    } else {
      current += c;
      in_argument = true;
    }
  }
  // A quote left open makes the whole line malformed, so the arguments found so far are dropped
  // too.
  if (quoted) return {};
  if (in_argument) arguments.push_back(current);
  // Each search resumes behind the sign that was kept, so %%%% becomes %% and not a single %.
  // Field codes such as %U stay in the list.
  for (std::string& argument : arguments) {
    // "%%" stands for one percent sign, inside quotes or not.
    for (std::size_t at = argument.find("%%"); at != std::string::npos; at = argument.find("%%", at + 1)) argument.erase(at, 1);
  }
  return arguments;
}

std::optional<DesktopEntry> read_desktop_entry(const fs::path& file) {
  std::unique_ptr<GKeyFile, KeyFileFree> keys(g_key_file_new());
  if (!g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_NONE, nullptr)) return std::nullopt;
  if (entry_string(keys.get(), "Type") != "Application") return std::nullopt;
  // A missing Hidden key reads as false, which keeps the entry.
  if (g_key_file_get_boolean(keys.get(), kGroup, "Hidden", nullptr)) return std::nullopt;
  DesktopEntry entry;
  entry.name = take_string(g_key_file_get_locale_string(keys.get(), kGroup, "Name", nullptr, nullptr));
  entry.icon = entry_string(keys.get(), "Icon");
  entry.exec = split_exec(entry_string(keys.get(), "Exec"));
  entry.try_exec = entry_string(keys.get(), "TryExec");
  entry.startup_wm_class = entry_string(keys.get(), "StartupWMClass");
  return entry;
}

std::vector<fs::path> application_dirs() {
  // The user's folder must come first: for_each_entry lets earlier folders shadow later ones.
  std::vector<fs::path> dirs{fs::path(g_get_user_data_dir()) / "applications"};
  for (const gchar* const* dir = g_get_system_data_dirs(); *dir != nullptr; ++dir) dirs.push_back(fs::path(*dir) / "applications");
  return dirs;
}

std::optional<DesktopEntry> desktop_entry_for_executable(const fs::path& executable, const std::vector<fs::path>& dirs) {
  std::error_code error;
  // Made canonical once here, as `runs` requires.
  const fs::path target = fs::canonical(executable, error);
  if (error) return std::nullopt;
  std::optional<DesktopEntry> found;
  for_each_entry(dirs, [&](const std::string&, const fs::path& file) {
    if (auto entry = read_desktop_entry(file); entry && runs(*entry, target)) found = std::move(entry);
    return found.has_value();
  });
  return found;
}

std::optional<fs::path> executable_for_app_id(const std::string& app_id, const std::vector<fs::path>& dirs) {
  if (app_id.empty()) return std::nullopt;
  const std::string exact = app_id + ".desktop";
  const std::string folded = ascii_lower(app_id);
  std::optional<DesktopEntry> found;
  std::optional<DesktopEntry> loose;
  for_each_entry(dirs, [&](const std::string& id, const fs::path& file) {
    // With a loose match in hand only the exact id can do better.
    if (id != exact && loose) return false;
    auto entry = read_desktop_entry(file);
    if (!entry) return false;
    // An exact id ends the walk, but only once its entry has been read; if it is unusable, a loose
    // match can still win.
    if (id == exact) {
      found = std::move(entry);
      return true;
    }
    // The app id "Viewer" matches viewer.desktop or an entry with StartupWMClass=VIEWER. The first
    // such match is kept.
    if (ascii_lower(id) == folded + ".desktop" || (!entry->startup_wm_class.empty() && ascii_lower(entry->startup_wm_class) == folded)) {
      loose = std::move(entry);
    }
    return false;
  });
  if (!found) found = std::move(loose);
  if (!found) return std::nullopt;
  // A TryExec that is empty or does not resolve falls through to the Exec program.
  for (const std::string& program : {found->try_exec, program_of(found->exec)}) {
    if (auto resolved = resolve_program(program)) return resolved;
  }
  return std::nullopt;
}

}  // namespace hourloom
