#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "core/storage/database.hpp"

namespace hourloom::reliability {

// True in the asan and tsan builds, where the same work takes several times longer.
constexpr bool sanitized_build() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

// A hash of every row a user could see: sessions, applications and settings.
// The stored durations are left out: the repair at open rewrites them, and
// wrong_durations() checks them on their own. Takes the raw handle so that it
// can run inside SQLite's commit hook.
std::uint64_t content_fingerprint(sqlite3* db);

// "ok", or what PRAGMA integrity_check reports.
std::string integrity_report(Connection& db);
std::int64_t foreign_key_violations(Connection& db);
// Rows whose duration_seconds is not (ended_at - started_at) / 1000.
std::int64_t wrong_durations(Connection& db);

}  // namespace hourloom::reliability
