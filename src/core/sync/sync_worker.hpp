#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/guarded.hpp"
#include "core/sync/folder_watch.hpp"
#include "core/storage/database.hpp"
#include "core/tracker/clock.hpp"

namespace hourloom {

// How often the folder is looked at, and how long changed data waits before
// this computer's file is written again (the tracker moves a running
// session's end every 30 seconds, so while someone works the data always
// changed).
inline constexpr std::int64_t kSyncLookEveryMs = 60'000;
inline constexpr std::int64_t kSyncPublishAfterMs = 5 * 60'000;
// After the folder reports a change, a moment's quiet before reading: a sync
// engine writes a file in pieces, then renames it into place.
inline constexpr std::int64_t kSyncSettleMs = 1'000;

// What this computer's file would hold, cheaply: equal fingerprints, equal files.
[[nodiscard]] Result<std::string> sync_fingerprint(Connection& db);

// The thread "hourloom-sync": while a sync folder is set, imports the other
// computers' files when the folder reports a change and at least once a
// minute, and writes this computer's file a few minutes after its data
// changed, and once more when it stops. It holds the
// database lock only for local work, so neither the tracker nor a command
// waits for the folder.
class SyncWorker {
 public:
  SyncWorker(Guarded<Connection>& db, std::filesystem::path data_dir, Clock& clock);
  ~SyncWorker();
  SyncWorker(const SyncWorker&) = delete;
  SyncWorker& operator=(const SyncWorker&) = delete;

  // The final round (publishing what changed) runs before this returns.
  void stop();

  // One round as the thread runs it; `final` publishes any change at once.
  // Answers the sync folder as set (empty when sync is off).
  std::string round(bool final);

  // Whether the folder's notifications are set up; without them the minute's look remains.
  [[nodiscard]] bool watching();

 private:
  void run();
  // Keeps the folder's notifications on the folder set.
  void follow(const std::string& folder);

  Guarded<Connection>& db_;
  std::filesystem::path data_dir_;
  Clock& clock_;
  std::mutex round_mutex_;                // the thread's rounds and a caller's, one at a time
  std::optional<std::string> published_;  // the fingerprint of the last file written
  // On the clock's steady time, when the data first differed from it: a wall
  // clock set back would hold the change back until it caught up.
  std::optional<std::int64_t> changed_since_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool folder_changed_ = false;
  std::mutex watch_mutex_;
  std::unique_ptr<FolderWatch> watch_;  // only the worker's thread changes it
  std::thread thread_;
};

}  // namespace hourloom
