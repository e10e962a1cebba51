#include <algorithm>
#include <system_error>

#include "core/commands/registry.hpp"
#include "core/storage/settings.hpp"
#include "core/sync/sync_run.hpp"
#include "core/sync/this_computer.hpp"
#include "core/text.hpp"
#include "core/tracker/clock.hpp"
#include "core/utf8_path.hpp"

namespace hourloom {

namespace {

using nlohmann::ordered_json;

// Characters as people count them; the byte cap keeps a name whole where the
// other computers read at most 200 bytes of it.
constexpr std::size_t kMaxComputerNameCharacters = 100;
constexpr std::size_t kMaxComputerNameBytes = 200;

std::size_t code_points(std::string_view utf8) {
  return static_cast<std::size_t>(std::ranges::count_if(utf8, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The status as it stands, without touching the folder (which may hang).
CommandResult sync_status(AppContext& app, const Args&) {
  const auto data_dir = app.desktop.data_dir();
  if (!data_dir) return pass_on(data_dir);
  auto db = app.state.db.lock();
  if (!db) return pass_on(db);
  if (auto attached = attach_computers(**db, *data_dir); !attached) return pass_on(attached);
  auto computer = this_computer(**db);
  if (!computer) return pass_on(computer);
  auto computers = list_computers(**db);
  if (!computers) return pass_on(computers);
  auto problem = folder_problem(**db);
  if (!problem) return pass_on(problem);
  auto notice = sync_notice(**db);
  if (!notice) return pass_on(notice);
  SyncReport report;
  report.notice = std::move(*notice);
  report.computer = std::move(*computer);
  report.computers = std::move(*computers);
  report.problem = report.computer.folder.empty() ? std::string() : std::move(*problem);
  ordered_json result = report;
  result.erase("published");
  return result;
}

// "~" and "~/…" (or "~\\…") stand for the home folder, as in a shell.
std::string expand_home(const std::string& folder) {
  const bool tilde = folder == "~" || folder.starts_with("~/") || folder.starts_with("~\\");
  if (!tilde) return folder;
  const auto home = home_folder();
  if (!home) return folder;
  return folder.size() == 1 ? utf8_from_path(*home) : utf8_from_path(*home / path_from_utf8(folder.substr(2)));
}

// Typed and chosen folders alike: an empty text turns syncing off. Answers the
// folder as stored.
Result<std::string> use_sync_folder(AppContext& app, const std::string& typed) {
  const std::string folder = expand_home(typed);
  if (!folder.empty()) {
    std::error_code ec;
    if (folder.find('\0') != std::string::npos || !path_from_utf8(folder).is_absolute())
      return fail("the sync folder must be a full path");
    if (!std::filesystem::is_directory(path_from_utf8(folder), ec))
      return fail("the sync folder must be an existing folder");
  }
  if (auto stored = store_setting(app.state.db, setting_keys::kSyncFolder, folder); !stored) return pass_on(stored);
  return folder;
}

CommandResult set_sync_folder(AppContext& app, const Args& args) {
  if (auto used = use_sync_folder(app, args.string("folder")); !used) return pass_on(used);
  return null_result();
}

// The platform's folder chooser, opening at the folder in use. Runs on the
// main thread, where the dialog belongs; the database is not held while the
// user chooses. A cancel changes nothing and answers null.
CommandResult choose_sync_folder(AppContext& app, const Args&) {
  std::string current;
  {
    auto db = app.state.db.lock();
    if (!db) return pass_on(db);
    auto stored = get_setting(**db, setting_keys::kSyncFolder);
    if (!stored) return pass_on(stored);
    current = stored->value_or("");
  }
  auto chosen = app.desktop.choose_folder("Choose the sync folder", path_from_utf8(current));
  if (!chosen) return pass_on(chosen);
  if (!*chosen) return null_result();
  const std::string folder = utf8_from_path(**chosen);
  auto used = use_sync_folder(app, folder);
  if (!used) return pass_on(used);
  ordered_json result;
  result["folder"] = *used;
  return result;
}

CommandResult set_computer_name(AppContext& app, const Args& args) {
  const std::string name(trim_unicode_space(args.string("name")));
  if (name.empty() || code_points(name) > kMaxComputerNameCharacters)
    return fail("the computer's name must be 1\u2013100 characters");
  if (name.size() > kMaxComputerNameBytes) return fail("the computer's name is too long to keep whole in the sync file");
  if (auto stored = store_setting(app.state.db, setting_keys::kDeviceName, name); !stored) return pass_on(stored);
  return null_result();
}

CommandResult sync_now(AppContext& app, const Args&) {
  const auto data_dir = app.desktop.data_dir();
  if (!data_dir) return pass_on(data_dir);
  auto report = sync_once(app.state.db, *data_dir, SystemClock().now_ms());
  if (!report) return pass_on(report);
  return ordered_json(*report);
}

// The user has read why this computer now syncs as a new one.
CommandResult dismiss_sync_notice_command(AppContext& app, const Args&) {
  auto db = app.state.db.lock();
  if (!db) return pass_on(db);
  if (auto done = dismiss_sync_notice(**db); !done) return pass_on(done);
  return null_result();
}

// Forget and its undo share the checks: a well-formed identity, the data
// folder's cache attached, and a computer the cache knows.
template <typename Change>
CommandResult change_known_computer(AppContext& app, const std::string& identity, Change change) {
  if (!is_device_identity(identity)) return fail("unknown computer");
  const auto data_dir = app.desktop.data_dir();
  if (!data_dir) return pass_on(data_dir);
  auto db = app.state.db.lock();
  if (!db) return pass_on(db);
  if (auto attached = attach_computers(**db, *data_dir); !attached) return pass_on(attached);
  auto changed = change(**db);
  if (!changed) return pass_on(changed);
  if (!*changed) return fail("unknown computer");
  return null_result();
}

CommandResult forget_computer_command(AppContext& app, const Args& args) {
  const std::string& identity = args.string("identity");
  return change_known_computer(app, identity,
                               [&](Connection& c) { return forget_computer(c, identity, args.boolean("forever")); });
}

CommandResult remember_computer_command(AppContext& app, const Args& args) {
  const std::string& identity = args.string("identity");
  return change_known_computer(app, identity, [&](Connection& c) { return remember_computer(c, identity); });
}

}  // namespace

void add_sync_commands(std::vector<CommandDef>& registry) {
  registry.push_back({"sync_status", {}, sync_status});
  registry.push_back({"set_sync_folder", {{"folder", ArgType::string}}, set_sync_folder, true});
  registry.push_back({"choose_sync_folder", {}, choose_sync_folder});
  registry.push_back({"set_computer_name", {{"name", ArgType::string}}, set_computer_name});
  registry.push_back({"sync_now", {}, sync_now, true});
  registry.push_back({"dismiss_sync_notice", {}, dismiss_sync_notice_command});
  registry.push_back(
      {"forget_computer", {{"identity", ArgType::string}, {"forever", ArgType::boolean}}, forget_computer_command});
  registry.push_back({"remember_computer", {{"identity", ArgType::string}}, remember_computer_command});
}

}  // namespace hourloom
