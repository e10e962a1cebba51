#include "core/sync/round_lock.hpp"

#include <windows.h>

#include <string>

namespace hourloom {

struct RoundLock::Held {
  HANDLE file = INVALID_HANDLE_VALUE;
  ~Held() {
    // Closing the handle lets the lock go.
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
};

RoundLock::RoundLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
RoundLock::RoundLock(RoundLock&&) noexcept = default;
RoundLock& RoundLock::operator=(RoundLock&&) noexcept = default;
RoundLock::~RoundLock() = default;

Result<RoundLock> RoundLock::take(const std::filesystem::path& data_dir) {
  auto held = std::make_unique<Held>();
  held->file = CreateFileW((data_dir / kRoundLockFileName).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (held->file == INVALID_HANDLE_VALUE)
    return fail("the sync lock cannot be opened: error " + std::to_string(GetLastError()));
  // A lock on the handle: a second handle in this process waits as another process would.
  OVERLAPPED whole{};
  if (!LockFileEx(held->file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole))
    return fail("the sync lock cannot be taken: error " + std::to_string(GetLastError()));
  return RoundLock(std::move(held));
}

}  // namespace hourloom
