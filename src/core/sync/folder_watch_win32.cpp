#include "core/sync/folder_watch.hpp"

#include <windows.h>

#include <array>
#include <atomic>
#include <system_error>
#include <thread>

#include "core/sync/sync_file.hpp"
#include "core/tracker/thread_name.hpp"

namespace hourloom {

namespace {

constexpr DWORD kFileChanges =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE;

}  // namespace

struct FolderWatch::Impl {
  std::filesystem::path folder;
  std::filesystem::path subfolder;
  bool in_subfolder = false;
  HANDLE change = INVALID_HANDLE_VALUE;
  HANDLE stop = nullptr;
  std::function<void()> on_change;
  std::thread thread;
  std::atomic<bool> running{false};

  ~Impl() {
    if (thread.joinable()) {
      SetEvent(stop);
      thread.join();
    }
    close();
    if (stop != nullptr) CloseHandle(stop);
  }

  void close() {
    if (change != INVALID_HANDLE_VALUE) FindCloseChangeNotification(change);
    change = INVALID_HANDLE_VALUE;
  }

  // The Hourloom subfolder where the files are, once it exists; until then the
  // folder, for the subfolder's arrival. Neither watch looks into subtrees,
  // which not every file system reports.
  bool open() {
    std::error_code ec;
    in_subfolder = std::filesystem::is_directory(subfolder, ec);
    change = FindFirstChangeNotificationW((in_subfolder ? subfolder : folder).c_str(), FALSE, kFileChanges);
    return change != INVALID_HANDLE_VALUE;
  }

  // Until stopped, or until neither the subfolder nor the folder can be
  // watched (the folder is gone): the owner makes a new watch once it is back.
  void run() {
    watch();
    running = false;
  }

  void watch() {
    for (;;) {
      const std::array<HANDLE, 2> handles{change, stop};
      const DWORD woken = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
      if (woken != WAIT_OBJECT_0) return;
      on_change();
      std::error_code ec;
      // The subfolder came, or went: watch the other one.
      if (in_subfolder != std::filesystem::is_directory(subfolder, ec)) {
        close();
        if (!open()) return;
      } else if (!FindNextChangeNotification(change)) {
        return;
      }
    }
  }
};

FolderWatch::FolderWatch(std::filesystem::path folder, std::function<void()> on_change)
    : folder_(std::move(folder)), impl_(std::make_unique<Impl>()) {
  impl_->on_change = std::move(on_change);
  impl_->folder = folder_;
  impl_->subfolder = folder_ / kSyncSubfolder;
  impl_->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (impl_->stop == nullptr || !impl_->open()) return;
  impl_->running = true;
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
  name_thread(impl_->thread, "hourloom-watch");
}

FolderWatch::~FolderWatch() = default;

bool FolderWatch::watching() const { return impl_->running; }

}  // namespace hourloom
