/*
 * Runs the background loop that keeps this computer in step with the sync folder. The thread does
 * a round, points the folder watch at the folder that round answered, then sleeps until the watch
 * reports a change, the time runs out or a stop is asked for. A round compares the database's
 * fingerprint with the last published one to decide whether sync_once writes or only imports.
 * Whole rounds, the wake flags and the watch each have their own mutex, so a slow round does not
 * hold up the watch's callback or a stop request.
 */
#include "core/sync/sync_worker.hpp"

#include <chrono>
#include <utility>

#include "core/storage/settings.hpp"
#include "core/sync/sync_run.hpp"
#include "core/tracker/thread_name.hpp"
#include "core/utf8_path.hpp"

namespace hourloom {

namespace {

// For example, a session with id 1, application 2, start 10 and end 20 adds 1 + 6 + 50 + 140 = 197
// to the sum; moving its start to 11 makes that 202. The different weights keep a value that moves
// from one column to another from cancelling out.
constexpr const char* kFingerprint =
    // Every column of every row moves the sum (kept small by the moduli, so it
    // cannot overflow): trimming a start or moving a session to another
    // application changes it as a new row does.
    "SELECT (SELECT count(*) || ':' || ifnull(max(id), 0) || ':' || total(ended_at) || ':'"
    " || ifnull(sum(id % 1000003 + 3 * (application_id % 1000033) + 5 * (started_at % 1000000007)"
    " + 7 * (ended_at % 998244353)), 0) FROM activity_sessions)"
    " || '/' || (SELECT count(*) || ':' || ifnull(max(id), 0) || ':'"
    " || group_concat(id || ':' || excluded || ':' || category || ':' || display_name, ',') FROM applications)"
    // The projects the head lists, and the time away given to them (what the month files hold).
    " || '/' || (SELECT count(*) || ':' || ifnull(group_concat(id || ':' || archived || ':' || color || ':' || name, ','), '')"
    " FROM projects)"
    " || '/' || (SELECT count(*) || ':' || ifnull(sum(id % 1000003 + 3 * (project_id % 1000033)"
    " + 5 * (started_at % 1000000007) + 7 * (ended_at % 998244353)), 0) FROM away_entries WHERE project_id IS NOT NULL)"
    " || '/' || ifnull((SELECT value FROM settings WHERE key = 'device_name'), '')"
    " || '/' || ifnull((SELECT value FROM settings WHERE key = 'device_identity'), '')";

Result<std::string> sync_folder(Guarded<Connection>& guarded) {
  auto db = guarded.lock();
  if (!db) return pass_on(db);
  auto folder = get_setting(**db, setting_keys::kSyncFolder);
  if (!folder) return pass_on(folder);
  return folder->value_or("");
}

}  // namespace

Result<std::string> sync_fingerprint(Connection& db) {
  auto statement = db.prepare_cached(kFingerprint);
  if (!statement) return pass_on(statement);
  auto row = statement->step();
  if (!row) return pass_on(row);
  return *row ? statement->column_text(0) : std::string();
}

// The thread starts in the body, when the members that run() uses at once have been built.
SyncWorker::SyncWorker(Guarded<Connection>& db, std::filesystem::path data_dir, Clock& clock)
    : db_(db), data_dir_(std::move(data_dir)), clock_(clock) {
  thread_ = std::thread([this] { run(); });
  name_thread(thread_, "hourloom-sync");
}

SyncWorker::~SyncWorker() { stop(); }

// The flag is set under the mutex so that the thread cannot miss it between testing its condition
// and falling asleep. The lock is released before the join because run() needs it to leave its
// loop.
void SyncWorker::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::string SyncWorker::round(bool final) {
  std::lock_guard one_round(round_mutex_);
  auto folder = sync_folder(db_);
  if (!folder || folder->empty()) return {};
  Result<std::string> fingerprint = std::string();
  {
    auto db = db_.lock();
    // The folder is still answered, so that follow() keeps its watch when only the database
    // failed.
    if (!db) return *folder;
    fingerprint = sync_fingerprint(**db);
  }
  if (!fingerprint) return *folder;
  const std::int64_t steady = clock_.steady_ms();
  const bool changed = *fingerprint != published_;
  if (changed && !changed_since_) changed_since_ = steady;
  // With nothing published yet the first round writes at once. Later, a change first seen at
  // steady time 100,000 is written by the first round at or after 400,000, and further changes do
  // not restart that wait.
  const bool publish =
      changed && (final || !published_ || steady - changed_since_.value_or(steady) >= kSyncPublishAfterMs);
  auto report = sync_once(db_, data_dir_, clock_.now_ms(), publish);
  if (report && report->published) {
    // This fingerprint was taken before the file was written, so data that changed in between
    // differs from it in the next round and is published then.
    published_ = *fingerprint;
    changed_since_.reset();
  }
  return *folder;
}

bool SyncWorker::watching() {
  std::lock_guard lock(watch_mutex_);
  return watch_ && watch_->watching();
}

void SyncWorker::follow(const std::string& folder) {
  const std::filesystem::path path = path_from_utf8(folder);
  {
    std::lock_guard lock(watch_mutex_);
    // A folder that could not be watched (not there yet, say) is tried again each round.
    if (watch_ && !folder.empty() && watch_->folder() == path && watch_->watching()) return;
  }
  std::unique_ptr<FolderWatch> watch;
  if (!folder.empty()) {
    watch = std::make_unique<FolderWatch>(path, [this] {
      {
        std::lock_guard lock(mutex_);
        folder_changed_ = true;
      }
      wake_.notify_all();
    });
  }
  // The old watch ends after the lock is released: ending it waits for its thread.
  std::unique_ptr<FolderWatch> old;
  {
    std::lock_guard lock(watch_mutex_);
    old = std::exchange(watch_, std::move(watch));
  }
}

void SyncWorker::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // Cleared before the round, not after it: a change reported while the round runs stays set and
    // ends the next wait at once.
    folder_changed_ = false;
    lock.unlock();
    follow(round(false));
    lock.lock();
    wake_.wait_for(lock, std::chrono::milliseconds(kSyncLookEveryMs), [this] { return stopping_ || folder_changed_; });
    if (folder_changed_ && !stopping_)
      wake_.wait_for(lock, std::chrono::milliseconds(kSyncSettleMs), [this] { return stopping_; });
  }
  // Ending the watch waits for its thread, whose callback takes this mutex, so holding it here
  // could deadlock.
  lock.unlock();
  follow({});
  round(true);
}

}  // namespace hourloom
