#pragma once

#include <filesystem>
#include <memory>

#include "core/error.hpp"

namespace hourloom {

// Holds the data folder's sync lock (a lock on the file sync.lock there) while
// it lives, so that the running program and the command-line tool never run
// a sync round on the same data at once. Taking it waits for a round another
// process holds; the system lets it go when that process ends.
class RoundLock {
 public:
  [[nodiscard]] static Result<RoundLock> take(const std::filesystem::path& data_dir);
  RoundLock(RoundLock&&) noexcept;
  RoundLock& operator=(RoundLock&&) noexcept;
  ~RoundLock();

 private:
  struct Held;
  explicit RoundLock(std::unique_ptr<Held> held);
  std::unique_ptr<Held> held_;
};

inline constexpr const char* kRoundLockFileName = "sync.lock";

}  // namespace hourloom
