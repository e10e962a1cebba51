#pragma once

#include <cstdint>
#include <filesystem>

#include "core/error.hpp"
#include "core/storage/sqlite.hpp"

namespace hourloom {

using Connection = sqlite::Connection;

inline constexpr const char* kDatabaseFileName = "hourloom.db";
inline constexpr std::int64_t kSchemaVersion = 1;

// Creates the directory, opens or creates hourloom.db in it, configures the
// connection, migrates a new file and repairs stored durations.
// `vfs` is for tests that put the file on a simulated disk; the program always
// uses the platform's default.
[[nodiscard]] Result<Connection> open_database(const std::filesystem::path& data_dir, const char* vfs = nullptr);

[[nodiscard]] Result<std::int64_t> schema_version(Connection& db);

}  // namespace hourloom
