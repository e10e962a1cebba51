#include "core/sync/folder_watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <thread>

#include "core/sync/sync_file.hpp"
#include "core/tracker/thread_name.hpp"

namespace hourloom {

namespace {

// What a sync engine does to a file: writes it in place, renames a finished
// download over it, removes it. Attribute changes and reads are left out.
constexpr std::uint32_t kFileEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE;

}  // namespace

struct FolderWatch::Impl {
  int inotify = -1;
  int stop = -1;
  int folder_watch = -1;
  int subfolder_watch = -1;
  std::filesystem::path subfolder;
  std::function<void()> on_change;
  std::thread thread;
  std::atomic<bool> running{false};

  ~Impl() {
    if (thread.joinable()) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const auto written = ::write(stop, &one, sizeof one);
      thread.join();
    }
    if (inotify >= 0) ::close(inotify);
    if (stop >= 0) ::close(stop);
  }

  void watch_subfolder() {
    if (subfolder_watch < 0) subfolder_watch = inotify_add_watch(inotify, subfolder.c_str(), kFileEvents);
  }

  // Until stopped, or until the folder itself is gone (removed, renamed, its
  // drive unmounted): a watch then follows nothing, and the owner makes a new
  // one once the folder is back.
  void run() {
    alignas(inotify_event) std::array<char, 4096> buffer;
    while (running) {
      std::array<pollfd, 2> fds{{{inotify, POLLIN, 0}, {stop, POLLIN, 0}}};
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[1].revents != 0) break;
      const ssize_t length = ::read(inotify, buffer.data(), buffer.size());
      if (length <= 0) continue;
      bool changed = false;
      for (ssize_t at = 0; at < length;) {
        inotify_event event;
        std::memcpy(&event, buffer.data() + at, sizeof event);
        if (event.wd == folder_watch && (event.mask & (IN_IGNORED | IN_MOVE_SELF)) != 0) {
          running = false;  // before the owner hears of it, so it makes a new watch
          changed = true;
        } else if (event.wd == subfolder_watch) {
          if ((event.mask & IN_IGNORED) != 0) subfolder_watch = -1;  // removed: watched again when it returns
          changed = true;
        } else if (event.len > 0 && std::strcmp(buffer.data() + at + sizeof event, kSyncSubfolder) == 0) {
          watch_subfolder();
          changed = true;
        }
        at += static_cast<ssize_t>(sizeof event + event.len);
      }
      if (changed) on_change();
    }
    running = false;
  }
};

FolderWatch::FolderWatch(std::filesystem::path folder, std::function<void()> on_change)
    : folder_(std::move(folder)), impl_(std::make_unique<Impl>()) {
  impl_->on_change = std::move(on_change);
  impl_->subfolder = folder_ / kSyncSubfolder;
  impl_->inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  impl_->stop = eventfd(0, EFD_CLOEXEC);
  if (impl_->inotify < 0 || impl_->stop < 0) return;
  // The folder itself only for its Hourloom subfolder coming and going.
  impl_->folder_watch = inotify_add_watch(impl_->inotify, folder_.c_str(), IN_CREATE | IN_MOVED_TO | IN_MOVE_SELF | IN_ONLYDIR);
  if (impl_->folder_watch < 0) return;
  impl_->watch_subfolder();
  impl_->running = true;
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
  name_thread(impl_->thread, "hourloom-watch");
}

FolderWatch::~FolderWatch() = default;

bool FolderWatch::watching() const { return impl_->running; }

}  // namespace hourloom
