#include "core/sync/sync_worker.hpp"

#include <chrono>

#include "core/storage/settings.hpp"
#include "core/sync/sync_run.hpp"
#include "core/tracker/thread_name.hpp"

namespace hourloom {

namespace {

constexpr const char* kFingerprint =
    "SELECT (SELECT count(*) || ':' || ifnull(max(id), 0) || ':' || total(ended_at) FROM activity_sessions)"
    " || '/' || (SELECT count(*) || ':' || ifnull(max(id), 0) || ':' || group_concat(category, ',')"
    " || ':' || sum(icon_png IS NULL) FROM applications)"
    " || '/' || ifnull((SELECT value FROM settings WHERE key = 'device_name'), '')"
    " || '/' || ifnull((SELECT value FROM settings WHERE key = 'device_identity'), '')";

Result<bool> sync_enabled(Guarded<Connection>& guarded) {
  auto db = guarded.lock();
  if (!db) return pass_on(db);
  auto folder = get_setting(**db, setting_keys::kSyncFolder);
  if (!folder) return pass_on(folder);
  return folder->has_value() && !(*folder)->empty();
}

}  // namespace

Result<std::string> sync_fingerprint(Connection& db) {
  auto statement = db.prepare_cached(kFingerprint);
  if (!statement) return pass_on(statement);
  auto row = statement->step();
  if (!row) return pass_on(row);
  return *row ? statement->column_text(0) : std::string();
}

SyncWorker::SyncWorker(Guarded<Connection>& db, std::filesystem::path data_dir, Clock& clock)
    : db_(db), data_dir_(std::move(data_dir)), clock_(clock) {
  thread_ = std::thread([this] { run(); });
  name_thread(thread_, "hourloom-sync");
}

SyncWorker::~SyncWorker() { stop(); }

void SyncWorker::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SyncWorker::round(bool final) {
  auto enabled = sync_enabled(db_);
  if (!enabled || !*enabled) return;
  Result<std::string> fingerprint = std::string();
  {
    auto db = db_.lock();
    if (!db) return;
    fingerprint = sync_fingerprint(**db);
  }
  if (!fingerprint) return;
  const std::int64_t now = clock_.now_ms();
  const bool changed = *fingerprint != published_;
  if (changed && changed_since_ == 0) changed_since_ = now;
  const bool publish = changed && (final || !published_ || now - changed_since_ >= kSyncPublishAfterMs);
  auto report = sync_once(db_, data_dir_, now, publish);
  if (report && report->published) {
    published_ = *fingerprint;
    changed_since_ = 0;
  }
}

void SyncWorker::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    lock.unlock();
    round(false);
    lock.lock();
    wake_.wait_for(lock, std::chrono::milliseconds(kSyncLookEveryMs), [this] { return stopping_; });
  }
  lock.unlock();
  round(true);
}

}  // namespace hourloom
