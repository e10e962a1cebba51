#pragma once

#include <cstdint>
#include <filesystem>

#include "core/error.hpp"
#include "core/storage/sqlite.hpp"

namespace hourloom {

using Connection = sqlite::Connection;

inline constexpr const char* kDatabaseFileName = "hourloom.db";
inline constexpr std::int64_t kSchemaVersion = 2;

// Creates the directory, opens or creates hourloom.db in it, configures the
// connection, brings the schema up to kSchemaVersion one step at a time and
// repairs stored durations. A database of a newer program is refused and left
// as it was.
// `vfs` is for tests that put the file on a simulated disk; the program always
// uses the platform's default.
[[nodiscard]] Result<Connection> open_database(const std::filesystem::path& data_dir, const char* vfs = nullptr);

[[nodiscard]] Result<std::int64_t> schema_version(Connection& db);

// With synchronous = NORMAL a commit only appends to the WAL, which SQLite
// syncs at a checkpoint; until then a power cut can take the commit back.
// Either step makes every transaction committed so far survive one.
enum class DurabilityStep {
  sync_wal,            // one sync of the WAL, nothing written
  passive_checkpoint,  // the WAL synced, its pages copied into the database file, that synced
};

// Makes what the connection has committed durable. Outside a transaction only:
// a sync inside one could make half of it durable, so that is refused.
[[nodiscard]] Result<void> make_durable(Connection& db, DurabilityStep step);

// Rows the connection has inserted, changed or deleted since it was opened,
// whoever ran the statements: tells whether anything may have been committed
// since an earlier reading.
[[nodiscard]] std::int64_t changes_since_open(Connection& db);

}  // namespace hourloom
