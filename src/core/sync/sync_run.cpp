#include "core/sync/sync_run.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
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

// A copy this computer parted from, and when: that file's history before
// the moment is in this computer's own sessions already.
struct PartedFrom {
  std::string identity;
  std::int64_t at = 0;
};

std::vector<PartedFrom> parse_parted(std::string_view list) {
  std::vector<PartedFrom> parted;
  while (!list.empty()) {
    const auto comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    const auto colon = item.find(':');
    if (colon != std::string_view::npos && is_device_identity(item.substr(0, colon))) {
      if (const auto at = parse_int64(item.substr(colon + 1))) parted.push_back({std::string(item.substr(0, colon)), *at});
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return parted;
}

std::string format_parted(const std::vector<PartedFrom>& parted) {
  std::string list;
  for (const auto& [identity, at] : parted) list += (list.empty() ? "" : ",") + identity + ":" + std::to_string(at);
  return list;
}

// Only the time after `at`: a session or time away across it is cut there.
template <class Content>
void keep_after(Content& content, std::int64_t at) {
  const auto cut = [at](auto& rows) {
    std::erase_if(rows, [at](const auto& row) { return row.ended_at <= at; });
    for (auto& row : rows) row.started_at = std::max(row.started_at, at);
  };
  cut(content.sessions);
  cut(content.away);
}

struct Outgoing {
  ThisComputer computer;
  LastWrite last;
  std::optional<std::int64_t> split_at;
  std::vector<PartedFrom> parted;
};

Result<std::optional<std::int64_t>> stored_moment(Connection& db, std::string_view key) {
  auto stored = get_setting(db, key);
  if (!stored) return pass_on(stored);
  if (!*stored) return std::optional<std::int64_t>();
  return parse_int64(**stored);
}

// A computer's head with every month file it lists (those that can be read):
// all its history, for finding where a copy of this computer parted from it.
ReadResult<SyncFileContent> read_all_of(const std::filesystem::path& file, const std::string& identity,
                                        const std::filesystem::path& scratch) {
  auto content = read_sync_file(file, identity, scratch);
  if (!content || !content->head) return content;
  for (const SyncMonth& listed : content->months) {
    auto month = read_sync_month_file(file.parent_path() / sync_month_file_name(identity, listed.month), identity,
                                    listed.month, scratch);
    if (!month) continue;
    content->sessions.insert(content->sessions.end(), month->sessions.begin(), month->sessions.end());
    content->away.insert(content->away.end(), month->away.begin(), month->away.end());
  }
  return content;
}

// Under the lock: settings, and a fresh identity if another computer claims ours.
Result<Outgoing> read_outgoing(Guarded<Connection>& guarded, const std::filesystem::path& data_dir) {
  auto db = guarded.lock();
  if (!db) return pass_on(db);
  if (auto attached = attach_computers(**db, data_dir); !attached) return pass_on(attached);
  auto computer = this_computer(**db);
  if (!computer) return pass_on(computer);
  auto last = last_write(**db);
  if (!last) return pass_on(last);
  auto split_at = stored_moment(**db, setting_keys::kSyncSplitAt);
  if (!split_at) return pass_on(split_at);
  auto parted = get_setting(**db, setting_keys::kSyncPartedFrom);
  if (!parted) return pass_on(parted);
  return Outgoing{std::move(*computer), *last, *split_at, parse_parted(parted->value_or(""))};
}

// The end of the history this computer shares with the file a copy of it
// wrote: the latest moment a session both hold (same application, same
// start) covered in both. Nothing when they share no session.
Result<std::optional<std::int64_t>> shared_history_end(Connection& db, const SyncFileContent& theirs) {
  std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> their_ends;
  for (const auto& session : theirs.sessions) {
    auto& end = their_ends[{session.application_id, session.started_at}];
    end = std::max(end, session.ended_at);
  }
  auto statement = db.prepare("SELECT application_id, started_at, ended_at FROM activity_sessions");
  if (!statement) return pass_on(statement);
  std::optional<std::int64_t> shared;
  for (;;) {
    auto row = statement->step();
    if (!row) return pass_on(row);
    if (!*row) return shared;
    const auto found = their_ends.find({statement->column_int64(0), statement->column_int64(1)});
    if (found == their_ends.end()) continue;
    const std::int64_t end = std::min(statement->column_int64(2), found->second);
    shared = std::max(shared.value_or(end), end);
  }
}

// A copy of this computer (a cloned disk, a restored backup) writes on under
// its identity, and its file carries the history both had before they parted.
// This one takes a new identity and publishes only what came after, so that
// nothing is counted twice; the user is told once.
Result<void> take_new_identity(Guarded<Connection>& guarded, Outgoing& outgoing, const SyncFileContent& theirs) {
  auto db = guarded.lock();
  if (!db) return pass_on(db);
  auto shared = shared_history_end(**db, theirs);
  if (!shared) return pass_on(shared);
  // An earlier parting stands where this one shares less.
  if (*shared && (!outgoing.split_at || **shared > *outgoing.split_at)) outgoing.split_at = *shared;
  const std::string old_identity = outgoing.computer.identity;
  outgoing.computer.identity = new_device_identity();
  outgoing.last = {};
  auto transaction = sqlite::Transaction::begin(**db);
  if (!transaction) return pass_on(transaction);
  // Without a shared session the copy's file holds none of this history, and all of it is published.
  const std::string split = outgoing.split_at ? std::to_string(*outgoing.split_at) : std::string("none");
  const std::pair<const char*, std::string> settings[] = {
      {setting_keys::kDeviceIdentity, outgoing.computer.identity},
      {setting_keys::kSyncWriteCounter, "0"},
      {setting_keys::kSyncWrittenAt, "0"},
      {setting_keys::kSyncSplitNotice, split},
  };
  for (const auto& [key, value] : settings) {
    if (auto done = set_setting(**db, key, value); !done) return done;
  }
  if (*shared) {
    if (auto done = set_setting(**db, setting_keys::kSyncSplitAt, split); !done) return done;
    // The copy's file is read again, without the history this computer holds itself.
    outgoing.parted.push_back({old_identity, **shared});
    if (auto done = set_setting(**db, setting_keys::kSyncPartedFrom, format_parted(outgoing.parted)); !done) return done;
    if (auto done = read_computer_afresh(**db, old_identity); !done) return done;
  }
  return transaction->commit();
}

std::uintmax_t size_of(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  return ec ? 0 : size;
}

// What a publish puts into the folder, staged beside the database: the head,
// and the month files whose rows changed since they were last published.
struct Staged {
  std::filesystem::path head;
  std::vector<std::pair<int, std::filesystem::path>> months;
  std::vector<int> gone;                 // published before, holding nothing now
  std::vector<PublishedMonth> published;  // what is in the folder once all of it is in place
};

// Under the lock: the write is counted before the file exists, so a failed
// publish leaves the folder's file behind (never ahead of) the count. The
// count is made durable first: after a power cut a file ahead of it would look
// written by another computer, and this one would take a new identity and
// leave its history in the folder twice.
Result<Staged> stage(Guarded<Connection>& guarded, const Outgoing& outgoing, const std::filesystem::path& data_dir,
                     const std::vector<int>& months_in_folder, std::int64_t now) {
  auto db = guarded.lock();
  if (!db) return pass_on(db);
  const DeviceInfo device{outgoing.computer.identity, outgoing.computer.name, this_platform(),
                          outgoing.last.counter + 1, now};
  {
    auto transaction = sqlite::Transaction::begin(**db);
    if (!transaction) return pass_on(transaction);
    if (auto done = set_setting(**db, setting_keys::kSyncWriteCounter, std::to_string(device.write_counter)); !done)
      return pass_on(done);
    if (auto done = set_setting(**db, setting_keys::kSyncWrittenAt, std::to_string(now)); !done) return pass_on(done);
    if (auto done = transaction->commit(); !done) return pass_on(done);
  }
  if (auto durable = make_durable(**db, DurabilityStep::sync_wal); !durable) return pass_on(durable);

  auto before = published_months(**db, device.identity);
  if (!before) return pass_on(before);
  auto months = sync_months_with_time(**db, outgoing.split_at);
  if (!months) return pass_on(months);
  Staged staged{data_dir / kOutgoingName, {}, {}, {}};
  std::vector<SyncMonth> listed;
  for (const int month : *months) {
    auto fingerprint = sync_month_fingerprint(**db, month, outgoing.split_at);
    if (!fingerprint) return pass_on(fingerprint);
    if (fingerprint->empty()) continue;
    const auto last = std::ranges::find(*before, month, &PublishedMonth::month);
    // A month unchanged since it was written, and still in the folder, is not written again.
    const bool in_folder = std::ranges::find(months_in_folder, month) != months_in_folder.end();
    if (last != before->end() && last->fingerprint == *fingerprint && in_folder) {
      listed.push_back({month, last->write_counter});
      staged.published.push_back(*last);
      continue;
    }
    const SyncMonth written{month, device.write_counter};
    const auto file = data_dir / ("sync-outgoing-" + std::to_string(month) + kSyncFileExtension);
    if (auto done = write_sync_month(**db, device.identity, written, file, outgoing.split_at); !done) return pass_on(done);
    listed.push_back(written);
    staged.months.emplace_back(month, file);
    staged.published.push_back({month, written.write_counter, *fingerprint});
  }
  for (const auto& last : *before) {
    if (std::ranges::find(listed, last.month, &SyncMonth::month) == listed.end()) staged.gone.push_back(last.month);
  }
  if (auto done = write_sync_head(**db, device, listed, staged.head); !done) return pass_on(done);
  return staged;
}

// The month a file in the folder is named for (YYYY-MM), when it is one of `identity`'s month files.
std::optional<int> month_named(std::string_view name, std::string_view identity) {
  const std::string prefix = std::string(identity) + ".";
  if (!name.starts_with(prefix) || !name.ends_with(kSyncFileExtension)) return std::nullopt;
  const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - std::strlen(kSyncFileExtension));
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (digits.size() != 7 || digits[4] != '-' || !std::ranges::all_of(digits.substr(0, 4), digit) ||
      !std::ranges::all_of(digits.substr(5), digit))
    return std::nullopt;
  const int month = std::stoi(std::string(digits.substr(0, 4))) * 100 + std::stoi(std::string(digits.substr(5)));
  if (!is_sync_month(month)) return std::nullopt;
  return month;
}

// The months of this computer's own month files in the folder (a look at names, no reading).
std::vector<int> own_months_in_folder(const std::filesystem::path& folder, const std::string& identity) {
  std::vector<int> months;
  std::error_code ec;
  for (std::filesystem::directory_iterator entries(folder, ec), end; !ec && entries != end; entries.increment(ec)) {
    if (const auto month = month_named(utf8_from_path(entries->path().filename()), identity)) months.push_back(*month);
  }
  return months;
}

// Puts the staged files in place: the head first, so that a receiver that
// sees it before the month files it lists keeps what it has until they come;
// then the months; then the months that hold nothing now go. Answers the problem, empty when none.
std::string publish_staged(const Staged& staged, const std::filesystem::path& folder, const std::string& identity,
                           SyncReport& report, std::vector<PublishedMonth>& published) {
  const auto put = [&](const std::filesystem::path& from, const std::filesystem::path& to) -> std::string {
    if (auto done = publish_sync_snapshot(from, to); !done)
      return "this computer's file could not be written: " + done.error().message;
    report.bytes_written += size_of(from);
    return {};
  };
  published = staged.published;
  if (auto problem = put(staged.head, sync_file_path(folder, identity)); !problem.empty()) {
    published.clear();
    return problem;
  }
  report.published = true;
  std::string problem;
  for (const auto& [month, file] : staged.months) {
    if (auto failed = put(file, sync_month_file_path(folder, identity, month)); !failed.empty()) {
      // Written again at the next publish: it is not known as published.
      std::erase_if(published, [month](const PublishedMonth& m) { return m.month == month; });
      if (problem.empty()) problem = failed;
    }
  }
  std::error_code ec;
  for (const int month : staged.gone) std::filesystem::remove(sync_month_file_path(folder, identity, month), ec);
  return problem;
}

void remove_staged(const Staged& staged) {
  std::error_code ec;
  std::filesystem::remove(staged.head, ec);
  for (const auto& [month, file] : staged.months) std::filesystem::remove(file, ec);
}

// A file's size and time, then SQLite's header (its change counter and
// schema version): a file rewritten in place within the clock's grain still
// looks new.
std::string with_header(const std::filesystem::path& file, const std::string& size_and_time) {
  char header[100] = {};
  std::ifstream(file, std::ios::binary).read(header, sizeof header);
  std::string stamp = size_and_time + ":";
  for (const char c : header) {
    constexpr const char* kHex = "0123456789abcdef";
    const auto byte = static_cast<unsigned char>(c);
    stamp += kHex[byte >> 4];
    stamp += kHex[byte & 15];
  }
  return stamp;
}

// A file seen unchanged, header and all, at a round this long after it was
// first read has outlived any clock's grain: from then on its size and time
// alone tell, and a folder of stale files costs one look at each, not a read.
constexpr std::int64_t kSettledAfterMs = 10'000;
constexpr std::string_view kSettled = ":settled";

// Whether the file still is the one last read; `settle` is set to the stamp
// to store when it has just settled.
bool unchanged(const std::filesystem::path& file, const std::string& size_and_time, const std::string& known,
               std::int64_t now, std::string& settle) {
  if (size_and_time.empty()) return false;
  if (known == size_and_time + std::string(kSettled)) return true;
  const std::string stamp = with_header(file, size_and_time);
  // Stored as "<stamp>@<when it was first read>".
  const auto at = known.rfind('@');
  if (at == std::string::npos || known.compare(0, at, stamp) != 0) return false;
  const auto seen = parse_int64(std::string_view(known).substr(at + 1));
  if (seen && now - *seen >= kSettledAfterMs) settle = size_and_time + std::string(kSettled);
  return true;
}

template <class Content>
void keep_after_parting(Content& content, const std::string& identity, const std::vector<PartedFrom>& parted) {
  for (const auto& copy : parted) {
    if (copy.identity == identity) keep_after(content, copy.at);
  }
}

constexpr const char* kWaitingForMonths = "waiting for the rest of its files to arrive";

// The month files a head lists that changed since they were imported, read and
// checked. `complete` is false while one of them has not arrived whole (it is
// missing, or still the file imported before, or of another write than the
// head says): then nothing of the head is imported yet, so that every round
// counts one consistent state of that computer.
struct ChangedMonths {
  std::vector<MonthToImport> months;
  bool complete = true;
  std::optional<ReadFailure> failure;
};

Result<ChangedMonths> read_changed_months(Guarded<Connection>& guarded, const std::filesystem::path& file,
                                        const SyncFileContent& head, const std::string& identity,
                                        const std::filesystem::path& scratch, const std::vector<PartedFrom>& parted,
                                        std::uintmax_t& bytes_read) {
  std::vector<ImportedMonth> stored;
  {
    auto db = guarded.lock();
    if (!db) return pass_on(db);
    auto held = import_held_back(**db, head.device);
    if (!held) return pass_on(held);
    if (*held) return ChangedMonths{};  // not imported at all: its months are not read either
    auto months = imported_months(**db, identity);
    if (!months) return pass_on(months);
    stored = std::move(*months);
  }
  ChangedMonths changed;
  for (const SyncMonth& listed : head.months) {
    const auto known = std::ranges::find(stored, listed.month, &ImportedMonth::month);
    if (known != stored.end() && known->write_counter == listed.write_counter) continue;
    const auto path = file.parent_path() / sync_month_file_name(identity, listed.month);
    const std::string size_and_time = file_stamp(path);
    const std::string stamp = size_and_time.empty() ? std::string() : with_header(path, size_and_time);
    if (stamp.empty() || (known != stored.end() && known->stamp == stamp)) {
      changed.complete = false;
      continue;
    }
    bytes_read += size_of(path);
    auto month = read_sync_month_file(path, identity, listed.month, scratch);
    if (!month) {
      changed.failure = month.error();
      return changed;
    }
    if (month->month.write_counter != listed.write_counter) {
      changed.complete = false;
      continue;
    }
    keep_after_parting(*month, identity, parted);
    changed.months.push_back({std::move(*month), stamp});
  }
  return changed;
}

Result<void> import_file(Guarded<Connection>& guarded, const std::filesystem::path& file, const std::string& identity,
                         const std::filesystem::path& scratch, std::int64_t now, const std::vector<PartedFrom>& parted,
                         std::uintmax_t& bytes_read) {
  const std::string size_and_time = file_stamp(file);
  {
    auto db = guarded.lock();
    if (!db) return pass_on(db);
    auto known = computer_file_stamp(**db, identity);
    if (!known) return pass_on(known);
    std::string settle;
    if (unchanged(file, size_and_time, *known, now, settle))
      return settle.empty() ? Result<void>() : set_computer_file_stamp(**db, identity, settle);
  }
  // Taken before the read: a file replaced during it is read again next round.
  const std::string stamp = size_and_time.empty() ? std::string() : with_header(file, size_and_time) + "@" + std::to_string(now);
  bytes_read += size_of(file);
  auto content = read_sync_file(file, identity, scratch);
  if (content) keep_after_parting(*content, identity, parted);
  ChangedMonths changed;
  if (content && content->head) {
    auto months = read_changed_months(guarded, file, *content, identity, scratch, parted, bytes_read);
    if (!months) return pass_on(months);
    changed = std::move(*months);
    if (changed.failure) content = std::unexpected(*changed.failure);
  }
  auto db = guarded.lock();
  if (!db) return pass_on(db);
  // Its head is read again next round, unchanged or not.
  if (content && !changed.complete) return note_computer_problem(**db, identity, kWaitingForMonths, now);
  const auto import = [&]() {
    return content->head ? import_computer_head(**db, *content, changed.months, now) : import_computer(**db, *content, now);
  };
  Result<void> noted;
  if (!content) {
    noted = note_computer_problem(**db, identity, content.error().message, now);
    // A file that could not be reached is read again next round, unchanged or not.
    if (noted && !content.error().reached) return noted;
  } else if (auto imported = import(); !imported) {
    // The cache could not take it (a full disk, say): tried again next round.
    return note_computer_problem(**db, identity, imported.error().message, now);
  } else if (!imported->empty()) {
    noted = note_computer_problem(**db, identity, *imported, now);
  }
  if (!noted) return noted;
  return set_computer_file_stamp(**db, identity, stamp);
}

// Whether `name` is one of the temporary copies publishing makes beside this
// computer's head or month files: ".<file>." and six letters or digits
// (POSIX), or up to nine digits (Windows).
bool is_own_temporary(std::string_view name, std::string_view identity) {
  if (!name.starts_with(".")) return false;
  const auto end = name.find(kSyncFileExtension);
  if (end == std::string_view::npos) return false;
  const std::string_view file = name.substr(1, end + std::strlen(kSyncFileExtension) - 1);
  // The head's, or a month file's.
  if (file != std::string(identity) + kSyncFileExtension && !month_named(file, identity)) return false;
  const std::string_view rest = name.substr(1 + file.size());
  if (!rest.starts_with(".")) return false;
  const std::string_view suffix = rest.substr(1);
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

Result<void> import_others(Guarded<Connection>& guarded, const std::filesystem::path& folder, const Outgoing& outgoing,
                           const std::filesystem::path& scratch, std::int64_t now, std::uintmax_t& bytes_read) {
  const std::string& own_identity = outgoing.computer.identity;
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
    if (auto done = import_file(guarded, path, identity, scratch, now, outgoing.parted, bytes_read); !done) return done;
  }
  auto db = guarded.lock();
  if (!db) return pass_on(db);
  return mark_computers_elsewhere(**db, present);
}

Result<void> note_round(Guarded<Connection>& guarded, SyncReport& report) {
  auto db = guarded.lock();
  if (!db) return pass_on(db);
  if (auto noted = set_folder_problem(**db, report.problem); !noted) return pass_on(noted);
  auto notice = sync_notice(**db);
  if (!notice) return pass_on(notice);
  report.notice = std::move(*notice);
  auto computers = list_computers(**db);
  if (!computers) return pass_on(computers);
  report.computers = std::move(*computers);
  return {};
}

constexpr const char* kSplitNotice =
    "This computer's data are a copy (a cloned disk or a restored backup) of a computer that still syncs, so it now"
    " syncs as a new computer and shares only what it recorded after they parted: nothing is counted twice.";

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

Result<std::string> sync_notice(Connection& db) {
  auto notice = get_setting(db, setting_keys::kSyncSplitNotice);
  if (!notice) return pass_on(notice);
  return *notice && !(*notice)->empty() ? std::string(kSplitNotice) : std::string();
}

Result<void> dismiss_sync_notice(Connection& db) { return set_setting(db, setting_keys::kSyncSplitNotice, ""); }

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
    if (auto noted = note_round(db, report); !noted) return pass_on(noted);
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
    // Only the device part at every round; the whole file only once it is another's
    // (and still is when read whole: it may have been replaced in between).
    report.bytes_read += size_of(own_file);
    auto device = read_sync_file_device(own_file, data_dir / kIncomingName);
    if (device && written_by_another(*device, outgoing->last)) {
      auto file = read_all_of(own_file, outgoing->computer.identity, data_dir / kIncomingName);
      if (file && written_by_another(file->device, outgoing->last)) {
        if (auto done = take_new_identity(db, *outgoing, *file); !done) return pass_on(done);
        report.new_identity = outgoing->computer.identity;
        report.computer.identity = outgoing->computer.identity;
      }
    }
  }

  if (publish) {
    const std::string& identity = outgoing->computer.identity;
    auto staged = stage(db, *outgoing, data_dir, own_months_in_folder(folder / kSyncSubfolder, identity), now);
    if (!staged) return pass_on(staged);
    std::vector<PublishedMonth> published;
    report.problem = publish_staged(*staged, folder, identity, report, published);
    remove_staged(*staged);
    if (report.published) {
      auto locked = db.lock();
      if (!locked) return pass_on(locked);
      if (auto noted = set_published_months(**locked, identity, published); !noted) return pass_on(noted);
    }
    remove_own_leftovers(folder / kSyncSubfolder, identity);
  }

  if (auto imported = import_others(db, folder / kSyncSubfolder, *outgoing, data_dir / kIncomingName, now, report.bytes_read);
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
  if (!report.notice.empty()) json["notice"] = report.notice;
  if (!report.new_identity.empty()) json["newIdentity"] = report.new_identity;
  json["computers"] = report.computers;
}

}  // namespace hourloom
