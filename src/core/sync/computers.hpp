#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/storage/database.hpp"
#include "core/sync/sync_file.hpp"

namespace hourloom {

// The other computers' data, imported from their files into devices.db beside
// hourloom.db and attached to the shared connection as "devices". It is a cache
// of the folder: deleting it loses nothing the next sync does not bring back.
inline constexpr const char* kComputersFileName = "devices.db";
inline constexpr std::int64_t kHiddenForGood = INT64_MAX;

struct ComputerRow {
  std::string identity;
  std::string name;
  std::string platform;
  std::int64_t write_counter = 0;
  std::int64_t read_at = 0;       // when its file was last read, 0 before the first good read
  std::string problem;            // why its latest file was skipped; empty when it was read
  bool hidden = false;            // forgotten until it writes again, or for good
  bool operator==(const ComputerRow&) const = default;
};

// Attaches devices.db (creating its tables) unless it is attached already.
[[nodiscard]] Result<void> attach_computers(Connection& db, const std::filesystem::path& data_dir);
// Whether devices.db is attached and holds any computer's data.
[[nodiscard]] Result<bool> computers_attached(Connection& db);

// Replaces the computer's rows with the file's content in one transaction,
// unless the file is older than what was imported (or hidden by Forget).
// Answers the problem that kept it out, empty when it was imported.
[[nodiscard]] Result<std::string> import_computer(Connection& db, const SyncFileContent& content, std::int64_t now);
// A month file read for import, with the stamp of the file it came from.
struct MonthToImport {
  SyncMonthContent content;
  std::string stamp;
};
// A computer's month file as imported: the write that wrote it and the stamp of the file read.
struct ImportedMonth {
  int month = 0;
  std::int64_t write_counter = 0;
  std::string stamp;
};
// Imports a computer's head with the month files that changed, in one
// transaction: its names are replaced, each month in `months` replaces that
// month's rows, a month its head no longer lists is dropped, and the data of a
// whole file of an earlier version is replaced by its months. The same checks
// and answer as import_computer's.
[[nodiscard]] Result<std::string> import_computer_head(Connection& db, const SyncFileContent& head,
                                                       const std::vector<MonthToImport>& months, std::int64_t now);
// Why a file of the computer would not be imported (forgotten, or older than
// what was); nothing when it would.
[[nodiscard]] Result<std::optional<std::string>> import_held_back(Connection& db, const DeviceInfo& device);
[[nodiscard]] Result<std::vector<ImportedMonth>> imported_months(Connection& db, std::string_view identity);
// The computer's head and every one of its month files are read at the next round.
[[nodiscard]] Result<void> read_computer_afresh(Connection& db, std::string_view identity);

// This computer's own month files as last published under `identity`.
struct PublishedMonth {
  int month = 0;
  std::int64_t write_counter = 0;
  std::string fingerprint;
};
[[nodiscard]] Result<std::vector<PublishedMonth>> published_months(Connection& db, std::string_view identity);
[[nodiscard]] Result<void> set_published_months(Connection& db, std::string_view identity,
                                               const std::vector<PublishedMonth>& months);

// Keeps the last good import and notes why the newest file was skipped.
[[nodiscard]] Result<void> note_computer_problem(Connection& db, std::string_view identity, std::string_view problem,
                                                 std::int64_t now);
[[nodiscard]] Result<std::vector<ComputerRow>> list_computers(Connection& db);
// The problem a computer is marked with while the folder in use holds no file
// of it (the user chose another folder): its data is dropped, so that "All
// computers" leaves it out, and its file is read afresh once the folder has it.
inline constexpr const char* kNotInThisFolder = "not in this folder";
// Marks every computer whose identity `present` (the files the folder in use
// holds) does not name.
[[nodiscard]] Result<void> mark_computers_elsewhere(Connection& db, const std::vector<std::string>& present);
// Drops the computer's rows and hides it until it writes again (or for good).
[[nodiscard]] Result<bool> forget_computer(Connection& db, std::string_view identity, bool for_good);

// Undoes a Forget (either kind): the computer is shown again once its file is
// read at the next round. False for a computer never seen.
[[nodiscard]] Result<bool> remember_computer(Connection& db, std::string_view identity);

// The size and time of the file last read for the computer (empty before the
// first read): a file that still has them is not read again.
[[nodiscard]] Result<std::string> computer_file_stamp(Connection& db, std::string_view identity);
[[nodiscard]] Result<void> set_computer_file_stamp(Connection& db, std::string_view identity, std::string_view stamp);

// What kept the last round from the folder (empty when it went well), kept
// for the status between rounds: a folder that cannot be written stays a
// problem the user must see, not one the next command forgets.
[[nodiscard]] Result<void> set_folder_problem(Connection& db, std::string_view problem);
[[nodiscard]] Result<std::string> folder_problem(Connection& db);

void to_json(nlohmann::ordered_json& json, const ComputerRow& row);

}  // namespace hourloom
