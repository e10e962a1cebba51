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
// platform, applications, projects and which month files hold its time), and
// one <identity>.<YYYY-MM>.hourloom per calendar month (UTC) of its sessions'
// starts. A change rewrites the head and the months it touched, so history
// costs the folder nothing while it does not change, and an hour of use
// rewrites a month's time, not a year's.
inline constexpr const char* kSyncSubfolder = "Hourloom";
inline constexpr const char* kSyncFileExtension = ".hourloom";
// 2: projects, the session's project and the away entries given to a project,
//    all in the one file <identity>.hourloom (still read).
// 3: the head and the month files.
inline constexpr std::int64_t kSyncFormatVersion = 3;
// A month is named YYYYMM in the files (202612), and YYYY-MM in a file's
// name, so that names sort by time. Every instant before 1970 falls in
// 1969-12, and every one from 9999-12 on in 9999-12.
inline constexpr int kFirstSyncMonth = 196912;
inline constexpr int kLastSyncMonth = 999912;
inline constexpr const char* kOutsideItsMonth = "its file was refused, as it holds time outside the month it is named for";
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

// A month file of a computer as its head lists it: written at that write.
struct SyncMonth {
  int month = 0;
  std::int64_t write_counter = 0;
  bool operator==(const SyncMonth&) const = default;
};

// What one computer's file holds, read and checked: the whole of its data
// (format 1 and 2), or its head (format 3: `months` set, no sessions or time away).
struct SyncFileContent {
  DeviceInfo device;
  std::vector<SyncApplication> applications;
  std::vector<SyncSession> sessions;
  std::vector<SyncProject> projects;
  std::vector<SyncAway> away;
  bool head = false;
  std::vector<SyncMonth> months;
};

// One month file: the sessions and time away starting in that month.
struct SyncMonthContent {
  SyncMonth month;
  std::vector<SyncSession> sessions;
  std::vector<SyncAway> away;
};

// The month an instant falls in, and the instants [first, second) of a month.
int sync_month_of(std::int64_t ms);
std::pair<std::int64_t, std::int64_t> sync_month_span(int month);
// Whether `month` names a month a file may hold, and the month after it.
bool is_sync_month(std::int64_t month);
int next_sync_month(int month);

bool is_device_identity(std::string_view text);
std::string new_device_identity();
std::filesystem::path sync_file_path(const std::filesystem::path& folder, std::string_view identity);
std::filesystem::path sync_month_file_path(const std::filesystem::path& folder, std::string_view identity, int month);
std::string sync_month_file_name(std::string_view identity, int month);

// Writes this computer's head, with `device` and the month files `months`, as a
// new file `staging` (replacing any file there). Runs on the shared connection.
[[nodiscard]] Result<void> write_sync_head(Connection& db, const DeviceInfo& device, const std::vector<SyncMonth>& months,
                                           const std::filesystem::path& staging);
// Writes this computer's sessions and time away starting in `month.month` as a
// new month file `staging`. With `split_at`, only the time after it: a session
// across it is cut there, and counts as starting there.
[[nodiscard]] Result<void> write_sync_month(Connection& db, std::string_view identity, const SyncMonth& month,
                                           const std::filesystem::path& staging, std::optional<std::int64_t> split_at);
// What the month file `month` would hold, cheaply: equal fingerprints, equal files.
[[nodiscard]] Result<std::string> sync_month_fingerprint(Connection& db, int month, std::optional<std::int64_t> split_at);
// The months this computer has time in (from the first start to the last, with the split's).
[[nodiscard]] Result<std::vector<int>> sync_months_with_time(Connection& db, std::optional<std::int64_t> split_at);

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

// Reads another computer's month file `month`, the same way, and checks that it
// is that computer's and that month's, and that all its time starts in that month.
[[nodiscard]] ReadResult<SyncMonthContent> read_sync_month_file(const std::filesystem::path& file, std::string_view identity,
                                                              int month, const std::filesystem::path& scratch);

// Only the device part of a file (for noticing another writer of this
// computer's identity); the same checks as read_sync_file.
[[nodiscard]] ReadResult<DeviceInfo> read_sync_file_device(const std::filesystem::path& file,
                                                       const std::filesystem::path& scratch);

}  // namespace hourloom
