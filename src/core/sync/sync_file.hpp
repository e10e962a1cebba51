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

// A computer's files in the sync folder, SQLite files with only that
// computer's data: its head <folder>/Hourloom/<identity>.hourloom (its name,
// platform, applications, projects and which year files hold its time), and
// one <identity>.<year>.hourloom per calendar year (UTC) of its sessions'
// starts. A change rewrites the head and the years it touched, so years of
// history cost the folder nothing while they do not change.
inline constexpr const char* kSyncSubfolder = "Hourloom";
inline constexpr const char* kSyncFileExtension = ".hourloom";
// 2: projects, the session's project and the away entries given to a project,
//    all in the one file <identity>.hourloom (still read).
// 3: the head and the year files.
inline constexpr std::int64_t kSyncFormatVersion = 3;
// The years a file may be named for: every instant before 1970 falls in
// "1969", and every one after 9999 in "9999".
inline constexpr int kFirstSyncYear = 1969;
inline constexpr int kLastSyncYear = 9999;
inline constexpr const char* kOutsideItsYear = "its file was refused, as it holds time outside the year it is named for";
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

// A year file of a computer as its head lists it: written at that write.
struct SyncYear {
  int year = 0;
  std::int64_t write_counter = 0;
  bool operator==(const SyncYear&) const = default;
};

// What one computer's file holds, read and checked: the whole of its data
// (format 1 and 2), or its head (format 3: `years` set, no sessions or time away).
struct SyncFileContent {
  DeviceInfo device;
  std::vector<SyncApplication> applications;
  std::vector<SyncSession> sessions;
  std::vector<SyncProject> projects;
  std::vector<SyncAway> away;
  bool head = false;
  std::vector<SyncYear> years;
};

// One year file: the sessions and time away starting in that year.
struct SyncYearContent {
  SyncYear year;
  std::vector<SyncSession> sessions;
  std::vector<SyncAway> away;
};

// The year an instant falls in, and the instants [first, second) of a year.
int sync_year_of(std::int64_t ms);
std::pair<std::int64_t, std::int64_t> sync_year_span(int year);

bool is_device_identity(std::string_view text);
std::string new_device_identity();
std::filesystem::path sync_file_path(const std::filesystem::path& folder, std::string_view identity);
std::filesystem::path sync_year_file_path(const std::filesystem::path& folder, std::string_view identity, int year);
std::string sync_year_file_name(std::string_view identity, int year);

// Writes this computer's head, with `device` and the year files `years`, as a
// new file `staging` (replacing any file there). Runs on the shared connection.
[[nodiscard]] Result<void> write_sync_head(Connection& db, const DeviceInfo& device, const std::vector<SyncYear>& years,
                                           const std::filesystem::path& staging);
// Writes this computer's sessions and time away starting in `year.year` as a
// new year file `staging`. With `split_at`, only the time after it: a session
// across it is cut there, and counts as starting there.
[[nodiscard]] Result<void> write_sync_year(Connection& db, std::string_view identity, const SyncYear& year,
                                           const std::filesystem::path& staging, std::optional<std::int64_t> split_at);
// What the year file `year` would hold, cheaply: equal fingerprints, equal files.
[[nodiscard]] Result<std::string> sync_year_fingerprint(Connection& db, int year, std::optional<std::int64_t> split_at);
// The years this computer has time in (from the first start to the last, with the split's).
[[nodiscard]] Result<std::vector<int>> sync_years_with_time(Connection& db, std::optional<std::int64_t> split_at);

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

// Reads another computer's year file `year`, the same way, and checks that it
// is that computer's and that year's, and that all its time starts in that year.
[[nodiscard]] ReadResult<SyncYearContent> read_sync_year_file(const std::filesystem::path& file, std::string_view identity,
                                                              int year, const std::filesystem::path& scratch);

// Only the device part of a file (for noticing another writer of this
// computer's identity); the same checks as read_sync_file.
[[nodiscard]] ReadResult<DeviceInfo> read_sync_file_device(const std::filesystem::path& file,
                                                       const std::filesystem::path& scratch);

}  // namespace hourloom
