/*
 * Copies a file from the sync folder to a local scratch file through one descriptor. The checks of
 * type and size look at the opened descriptor rather than the path, so replacing the file
 * afterwards cannot change what was checked. The size is tested again while copying, because the
 * file may still grow.
 */
#include "core/sync/untrusted_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace hourloom {

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads errno, so it must be called before any other call can overwrite it.
std::unexpected<ReadFailure> unreachable() { return std::unexpected(ReadFailure{std::strerror(errno), false}); }

}  // namespace

ReadResult<void> copy_untrusted(const std::filesystem::path& file, const std::filesystem::path& scratch,
                                std::uintmax_t cap) {
  // Non-blocking, so that a pipe put there cannot hold the round.
  Descriptor in(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a link.
  if (in.get() < 0) return errno == ELOOP ? std::unexpected(ReadFailure{kNotAFile}) : unreachable();
  struct stat status {};
  if (::fstat(in.get(), &status) != 0) return unreachable();
  if (!S_ISREG(status.st_mode)) return std::unexpected(ReadFailure{kNotAFile});
  if (static_cast<std::uintmax_t>(status.st_size) > cap) return std::unexpected(ReadFailure{kTooLarge});

  ::unlink(scratch.c_str());
  // O_EXCL needs the old scratch file gone, hence the unlink before it; anything that reappears
  // there makes the open fail instead of being written to.
  Descriptor out(::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) return unreachable();
  std::vector<char> buffer(1 << 16);
  std::uintmax_t copied = 0;
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return unreachable();
    if (got == 0) return {};
    copied += static_cast<std::uintmax_t>(got);
    // Tested before writing, so the scratch file never exceeds the cap: with a cap of 100,000, a
    // second full read brings the count to 131,072 and is not written.
    if (copied > cap) return std::unexpected(ReadFailure{kTooLarge});
    // A write may take only part of the buffer, so the rest is offered again.
    for (ssize_t written = 0; written < got;) {
      const ssize_t put = ::write(out.get(), buffer.data() + written, static_cast<std::size_t>(got - written));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return unreachable();
      written += put;
    }
  }
}

}  // namespace hourloom
