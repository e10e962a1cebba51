#pragma once

#include <cstdint>

#include "core/storage/database.hpp"

namespace hourloom {

// Removes all recorded time in [from, to], keeping the parts of sessions outside
// it; the stretches not counted and the away entries in it go the same way.
[[nodiscard]] Result<void> delete_sessions_in_range(Connection& db, std::int64_t from, std::int64_t to);
// Deletes every session, application, stretch not counted and away entry
// (settings and projects stay) and compacts the file.
// `committed` is set once the rows are gone, which stays true when only the
// compaction afterwards fails.
[[nodiscard]] Result<void> delete_all(Connection& db, bool& committed);
[[nodiscard]] inline Result<void> delete_all(Connection& db) {
  bool committed = false;
  return delete_all(db, committed);
}

}  // namespace hourloom
