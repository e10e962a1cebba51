#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/storage/database.hpp"

namespace hourloom {

// A computer's file in the sync folder: <folder>/Hourloom/<identity>.hourloom,
// an SQLite file with only that computer's sessions and applications.
inline constexpr const char* kSyncSubfolder = "Hourloom";
inline constexpr const char* kSyncFileExtension = ".hourloom";
// 2: projects, the session's project and the away entries given to a project.
inline constexpr std::int64_t kSyncFormatVersion = 2;
// A year of heavy use is a few megabytes; anything far past that is not ours.
inline constexpr std::uintmax_t kMaxSyncFileBytes = 256ull * 1024 * 1024;

// The tracker never writes a session longer than a day; a file that holds one
// is forged or broken, and one such session would make every window of that
// computer read all of its sessions.
inline constexpr std::int64_t kMaxSyncSessionMs = 24 * 3'600'000;
inline constexpr const char* kSessionTooLong = "its file was refused, as it holds a session longer than a day";
// Time away given to a project is answered on return, at most a long weekend
// locked; far past that it is forged, and would widen every window's read.
inline constexpr std::int64_t kMaxSyncAwayMs = 31 * 24 * 3'600'000ll;
inline constexpr const char* kAwayTooLong = "its file was refused, as it holds time away longer than a month";

struct DeviceInfo {
  std::string identity;  // 32 lower-case hex digits
  std::string name;
  std::string platform;  // "linux" or "windows"
  std::int64_t write_counter = 0;
  std::int64_t written_at = 0;
};

struct SyncApplication {
  std::int64_t id = 0;
  std::string exe_key;
  std::string display_name;
  std::string executable_path;
  std::string category;
  std::vector<std::uint8_t> icon_png;  // empty when none
};

struct SyncSession {
  std::int64_t application_id = 0;
  std::int64_t started_at = 0;
  std::int64_t ended_at = 0;
  std::optional<std::int64_t> project_id;  // none: no project
};

struct SyncProject {
  std::int64_t id = 0;
  std::string name;
  std::string color;
  bool archived = false;
};

// Time away the user gave to a project (only those are time anywhere).
struct SyncAway {
  std::int64_t started_at = 0;
  std::int64_t ended_at = 0;
  std::int64_t project_id = 0;
};

// What one computer's file holds, read and checked.
struct SyncFileContent {
  DeviceInfo device;
  std::vector<SyncApplication> applications;
  std::vector<SyncSession> sessions;
  std::vector<SyncProject> projects;
  std::vector<SyncAway> away;
};

bool is_device_identity(std::string_view text);
std::string new_device_identity();
std::filesystem::path sync_file_path(const std::filesystem::path& folder, std::string_view identity);

// Writes this computer's sessions and applications, with `device`, as a new
// file `staging` (replacing any file there). Runs on the shared connection.
// With `split_at`, only the time after it: a session across it is cut there.
[[nodiscard]] Result<void> write_sync_snapshot(Connection& db, const DeviceInfo& device,
                                               const std::filesystem::path& staging,
                                               std::optional<std::int64_t> split_at = std::nullopt);

// Puts the staged snapshot in place as the computer's file in the folder: a
// whole copy under a temporary name, renamed over the old one.
[[nodiscard]] Result<void> publish_sync_snapshot(const std::filesystem::path& staging,
                                                 const std::filesystem::path& target);

// Why a file was not read. A verdict on its content stands until the file
// changes; trouble reaching it (a permission refused for a moment, a share
// that hiccupped) is tried again at the next round.
struct ReadFailure {
  std::string message;
  bool reached = true;  // false: the file could not be reached, its content is unknown
};
template <class T>
using ReadResult = std::expected<T, ReadFailure>;

// Reads another computer's file as untrusted input: copied beside `scratch`
// first (so a file replaced while it is read is read whole or not at all),
// opened read-only with SQLite's defences, checked for integrity, format
// version, kind of its tables and the identity its name promises.
[[nodiscard]] ReadResult<SyncFileContent> read_sync_file(const std::filesystem::path& file, std::string_view identity,
                                                     const std::filesystem::path& scratch);

// Only the device part of a file (for noticing another writer of this
// computer's identity); the same checks as read_sync_file.
[[nodiscard]] ReadResult<DeviceInfo> read_sync_file_device(const std::filesystem::path& file,
                                                       const std::filesystem::path& scratch);

}  // namespace hourloom
