#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/guarded.hpp"
#include "core/storage/database.hpp"
#include "core/sync/computers.hpp"

namespace hourloom {

// This computer as the folder knows it, read from the settings (an identity is
// made and stored on first use; the name defaults to the host name).
struct ThisComputer {
  std::string folder;  // empty: sync is off
  std::string identity;
  std::string name;
};
[[nodiscard]] Result<ThisComputer> this_computer(Connection& db);

struct SyncReport {
  ThisComputer computer;
  bool published = false;
  std::string problem;       // the folder's or this computer's file's trouble; empty when none
  std::string notice;        // what the user must read once (this computer parted from a copy of it); empty when none
  std::string new_identity;  // set when another computer was found writing as this one
  std::vector<ComputerRow> computers;
  // Whole files the round put into the folder and copied out of it (not the
  // few bytes of a header looked at): what it cost the user's disk and sync engine.
  std::uintmax_t bytes_written = 0;
  std::uintmax_t bytes_read = 0;
};

// One round: writes this computer's file (unless `publish` is false) and
// imports every other computer's file. The shared connection is locked only for the local work;
// reading and writing the folder (which may be slow, or hang on a network
// share) happens without the lock.
[[nodiscard]] Result<SyncReport> sync_once(Guarded<Connection>& db, const std::filesystem::path& data_dir, std::int64_t now,
                                           bool publish = true);

// The notice the status carries until the user dismisses it; empty when none.
[[nodiscard]] Result<std::string> sync_notice(Connection& db);
[[nodiscard]] Result<void> dismiss_sync_notice(Connection& db);

void to_json(nlohmann::ordered_json& json, const SyncReport& report);

}  // namespace hourloom
