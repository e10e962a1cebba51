#include "core/sync/round_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hourloom {

struct RoundLock::Held {
  int fd = -1;
  ~Held() {
    // Closing the descriptor lets the lock go.
    if (fd >= 0) ::close(fd);
  }
};

RoundLock::RoundLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
RoundLock::RoundLock(RoundLock&&) noexcept = default;
RoundLock& RoundLock::operator=(RoundLock&&) noexcept = default;
RoundLock::~RoundLock() = default;

Result<RoundLock> RoundLock::take(const std::filesystem::path& data_dir) {
  auto held = std::make_unique<Held>();
  held->fd = ::open((data_dir / kRoundLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (held->fd < 0) return fail(std::string("the sync lock cannot be opened: ") + std::strerror(errno));
  // flock holds per open file, so two rounds in one process exclude each other too.
  while (::flock(held->fd, LOCK_EX) != 0) {
    if (errno != EINTR) return fail(std::string("the sync lock cannot be taken: ") + std::strerror(errno));
  }
  return RoundLock(std::move(held));
}

}  // namespace hourloom
