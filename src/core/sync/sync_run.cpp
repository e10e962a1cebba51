#include "core/sync/sync_run.hpp"

#include <algorithm>
#include <fstream>
#include <string_view>
#include <system_error>

#include "core/storage/settings.hpp"
#include "core/sync/file_stamp.hpp"
#include "core/sync/round_lock.hpp"
#include "core/sync/this_computer.hpp"
#include "core/utf8_path.hpp"

namespace hourloom {

namespace {

constexpr const char* kOutgoingName = "sync-outgoing.hourloom";
constexpr const char* kIncomingName = "sync-incoming.hourloom";

struct LastWrite {
  std::int64_t counter = 0;
  std::int64_t written_at = 0;
};

Result<LastWrite> last_write(Connection& db) {
  LastWrite last;
  auto counter = get_setting(db, setting_keys::kSyncWriteCounter);
  if (!counter) return pass_on(counter);
  auto written = get_setting(db, setting_keys::kSyncWrittenAt);
  if (!written) return pass_on(written);
  if (*counter) last.counter = parse_int64(**counter).value_or(0);
  if (*written) last.written_at = parse_int64(**written).value_or(0);
  return last;
}

// Another computer writes this computer's file when the file moved on without
// us: a later write, or the same write from a different moment.
bool written_by_another(const DeviceInfo& file, const LastWrite& ours) {
  return file.write_counter > ours.counter ||
         (file.write_counter == ours.counter && file.written_at != ours.written_at);
}

struct Outgoing {
  ThisComputer computer;
  LastWrite last;
};

// Under the lock: settings, and a fresh identity if another computer claims ours.
Result<Outgoing> read_outgoing(Guarded<Connection>& guarded, const std::filesystem::path& data_dir) {
  auto db = guarded.lock();
  if (!db) return pass_on(db);
  if (auto attached = attach_computers(**db, data_dir); !attached) return pass_on(attached);
  auto computer = this_computer(**db);
  if (!computer) return pass_on(computer);
  auto last = last_write(**db);
  if (!last) return pass_on(last);
  return Outgoing{std::move(*computer), *last};
}

Result<void> take_new_identity(Guarded<Connection>& guarded, Outgoing& outgoing) {
  auto db = guarded.lock();
  if (!db) return pass_on(db);
  outgoing.computer.identity = new_device_identity();
  outgoing.last = {};
  if (auto done = set_setting(**db, setting_keys::kDeviceIdentity, outgoing.computer.identity); !done) return done;
  if (auto done = set_setting(**db, setting_keys::kSyncWriteCounter, "0"); !done) return done;
  return set_setting(**db, setting_keys::kSyncWrittenAt, "0");
}

// Under the lock: the write is counted before the file exists, so a failed
// publish leaves the folder's file behind (never ahead of) the count. The
// count is made durable first: after a power cut a file ahead of it would look
// written by another computer, and this one would take a new identity and
// leave its history in the folder twice.
Result<void> stage(Guarded<Connection>& guarded, const Outgoing& outgoing, const std::filesystem::path& staging,
                   std::int64_t now) {
  auto db = guarded.lock();
  if (!db) return pass_on(db);
  const DeviceInfo device{outgoing.computer.identity, outgoing.computer.name, this_platform(),
                          outgoing.last.counter + 1, now};
  {
    auto transaction = sqlite::Transaction::begin(**db);
    if (!transaction) return pass_on(transaction);
    if (auto done = set_setting(**db, setting_keys::kSyncWriteCounter, std::to_string(device.write_counter)); !done)
      return done;
    if (auto done = set_setting(**db, setting_keys::kSyncWrittenAt, std::to_string(now)); !done) return done;
    if (auto done = transaction->commit(); !done) return done;
  }
  if (auto durable = make_durable(**db, DurabilityStep::sync_wal); !durable) return durable;
  return write_sync_snapshot(**db, device, staging);
}

std::string stamp_of(const std::filesystem::path& file) {
  std::string stamp = file_stamp(file);
  if (stamp.empty()) return stamp;
  // SQLite's header carries the file's change counter and schema version:
  // a file rewritten in place within the clock's grain still looks new.
  char header[100] = {};
  std::ifstream(file, std::ios::binary).read(header, sizeof header);
  stamp += ":";
  for (const char c : header) {
    constexpr const char* kHex = "0123456789abcdef";
    const auto byte = static_cast<unsigned char>(c);
    stamp += kHex[byte >> 4];
    stamp += kHex[byte & 15];
  }
  return stamp;
}

Result<void> import_file(Guarded<Connection>& guarded, const std::filesystem::path& file, const std::string& identity,
                         const std::filesystem::path& scratch, std::int64_t now) {
  const std::string stamp = stamp_of(file);
  {
    auto db = guarded.lock();
    if (!db) return pass_on(db);
    auto known = computer_file_stamp(**db, identity);
    if (!known) return pass_on(known);
    if (!stamp.empty() && *known == stamp) return {};
  }
  auto content = read_sync_file(file, identity, scratch);
  auto db = guarded.lock();
  if (!db) return pass_on(db);
  Result<void> noted;
  if (!content) {
    noted = note_computer_problem(**db, identity, content.error().message, now);
    // A file that could not be reached is read again next round, unchanged or not.
    if (noted && !content.error().reached) return noted;
  } else if (auto imported = import_computer(**db, *content, now); !imported) {
    // The cache could not take it (a full disk, say): tried again next round.
    return note_computer_problem(**db, identity, imported.error().message, now);
  } else if (!imported->empty()) {
    noted = note_computer_problem(**db, identity, *imported, now);
  }
  if (!noted) return noted;
  return set_computer_file_stamp(**db, identity, stamp);
}

// Whether `name` is one of the temporary copies publishing makes beside this
// computer's file: ".<file>." and six letters or digits (POSIX), or up to
// nine digits (Windows).
bool is_own_temporary(std::string_view name, std::string_view identity) {
  const std::string prefix = "." + std::string(identity) + kSyncFileExtension + ".";
  if (!name.starts_with(prefix)) return false;
  const std::string_view suffix = name.substr(prefix.size());
  if (suffix.empty() || suffix.size() > 9) return false;
  return std::ranges::all_of(suffix, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

// Empty, or an SQLite file's start: what a copy of ours cut short holds (a
// placeholder some sync engine gave a look-alike name holds neither).
bool holds_our_start(const std::filesystem::path& file) {
  char start[16] = {};
  std::ifstream in(file, std::ios::binary);
  in.read(start, sizeof start);
  return in.gcount() == 0 || (in.gcount() == sizeof start && std::string_view(start, sizeof start) ==
                                                                std::string_view("SQLite format 3\0", 16));
}

// Our own temporary copies, left behind when publishing was cut short (the
// program ended, the power went): only this computer writes them, and no
// other round runs while this one holds the lock. Other names in the folder
// (the sync engines' own temporary and conflict files) are theirs.
void remove_own_leftovers(const std::filesystem::path& folder, const std::string& identity) {
  std::error_code ec;
  std::filesystem::directory_iterator entries(folder, ec);
  if (ec) return;
  for (const auto& entry : entries) {
    if (!is_own_temporary(utf8_from_path(entry.path().filename()), identity)) continue;
    if (entry.is_symlink(ec) || !entry.is_regular_file(ec) || !holds_our_start(entry.path())) continue;
    std::filesystem::remove(entry.path(), ec);
  }
}

Result<void> import_others(Guarded<Connection>& guarded, const std::filesystem::path& folder,
                           const std::string& own_identity, const std::filesystem::path& scratch, std::int64_t now) {
  std::error_code ec;
  std::filesystem::directory_iterator entries(folder, ec);
  if (ec) return fail(ec.message());
  std::vector<std::string> present;
  for (const auto& entry : entries) {
    const auto& path = entry.path();
    if (path.extension() != kSyncFileExtension) continue;
    const std::string identity = utf8_from_path(path.stem());
    if (!is_device_identity(identity) || identity == own_identity) continue;
    present.push_back(identity);
    if (auto done = import_file(guarded, path, identity, scratch, now); !done) return done;
  }
  auto db = guarded.lock();
  if (!db) return pass_on(db);
  return mark_computers_elsewhere(**db, present);
}

Result<std::vector<ComputerRow>> note_round(Guarded<Connection>& guarded, const std::string& problem) {
  auto db = guarded.lock();
  if (!db) return pass_on(db);
  if (auto noted = set_folder_problem(**db, problem); !noted) return pass_on(noted);
  return list_computers(**db);
}

}  // namespace

Result<ThisComputer> this_computer(Connection& db) {
  ThisComputer computer;
  auto folder = get_setting(db, setting_keys::kSyncFolder);
  if (!folder) return pass_on(folder);
  auto identity = get_setting(db, setting_keys::kDeviceIdentity);
  if (!identity) return pass_on(identity);
  auto name = get_setting(db, setting_keys::kDeviceName);
  if (!name) return pass_on(name);
  computer.folder = folder->value_or("");
  computer.name = name->value_or("");
  if (computer.name.empty()) computer.name = host_name();
  if (*identity && is_device_identity(**identity)) {
    computer.identity = **identity;
  } else {
    computer.identity = new_device_identity();
    if (auto stored = set_setting(db, setting_keys::kDeviceIdentity, computer.identity); !stored) return pass_on(stored);
  }
  return computer;
}

Result<SyncReport> sync_once(Guarded<Connection>& db, const std::filesystem::path& data_dir, std::int64_t now,
                             bool publish) {
  // One round at a time on these data, in this process or another: two would
  // read the same count, and share the scratch files beside the database.
  auto lock = RoundLock::take(data_dir);
  if (!lock) return pass_on(lock);
  SyncReport report;
  auto outgoing = read_outgoing(db, data_dir);
  if (!outgoing) return pass_on(outgoing);
  report.computer = outgoing->computer;
  const auto finish = [&]() -> Result<SyncReport> {
    auto computers = note_round(db, report.problem);
    if (!computers) return pass_on(computers);
    report.computers = std::move(*computers);
    return report;
  };
  if (report.computer.folder.empty()) return finish();

  const std::filesystem::path folder = path_from_utf8(report.computer.folder);
  std::error_code ec;
  // An unplugged drive's mount point must not fill up with a copy of our data.
  if (!std::filesystem::is_directory(folder, ec)) {
    report.problem = "the sync folder is not there";
    return finish();
  }
  const auto own_file = sync_file_path(folder, outgoing->computer.identity);
  if (publish && std::filesystem::exists(own_file, ec)) {
    auto file = read_sync_file_device(own_file, data_dir / kIncomingName);
    if (file && written_by_another(*file, outgoing->last)) {
      if (auto done = take_new_identity(db, *outgoing); !done) return pass_on(done);
      report.new_identity = outgoing->computer.identity;
      report.computer.identity = outgoing->computer.identity;
    }
  }

  if (publish) {
    const auto staging = data_dir / kOutgoingName;
    if (auto staged = stage(db, *outgoing, staging, now); !staged) return pass_on(staged);
    if (auto published = publish_sync_snapshot(staging, sync_file_path(folder, outgoing->computer.identity)); published) {
      report.published = true;
    } else {
      report.problem = "this computer's file could not be written: " + published.error().message;
    }
    std::filesystem::remove(staging, ec);
    remove_own_leftovers(folder / kSyncSubfolder, outgoing->computer.identity);
  }

  if (auto imported = import_others(db, folder / kSyncSubfolder, outgoing->computer.identity, data_dir / kIncomingName, now);
      !imported && report.problem.empty())
    report.problem = "the sync folder could not be read: " + imported.error().message;
  return finish();
}

void to_json(nlohmann::ordered_json& json, const SyncReport& report) {
  json = nlohmann::ordered_json::object();
  json["folder"] = report.computer.folder.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(report.computer.folder);
  json["identity"] = report.computer.identity;
  json["name"] = report.computer.name;
  json["published"] = report.published;
  json["problem"] = report.problem;
  if (!report.new_identity.empty()) json["newIdentity"] = report.new_identity;
  json["computers"] = report.computers;
}

}  // namespace hourloom
