#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "core/storage/database.hpp"
#include "core/storage/settings.hpp"

namespace hourloom {

// What the tracker reads from the database at thread start and on every reload.
struct TrackerSettings {
  std::int64_t idle_threshold_ms = kDefaultIdleThresholdMs;
  std::unordered_set<std::string> excluded;  // exe_keys
};

// Never fails: an unusable threshold is 5 minutes, a failing exclusion query an empty set.
// The caller holds the database lock.
TrackerSettings load_tracker_settings(Connection& db);

}  // namespace hourloom
