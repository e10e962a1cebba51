/*
 * Builds the tracker's settings from scratch on each call, so assigning the result also drops
 * exclusions that have since been removed.
 */
#include "core/tracker/tracker_settings.hpp"

#include "core/storage/applications.hpp"

namespace hourloom {

TrackerSettings load_tracker_settings(Connection& db) {
  TrackerSettings settings;
  settings.idle_threshold_ms = tracker_idle_threshold_ms(get_setting(db, setting_keys::kIdleThresholdMs));
  if (auto keys = excluded_exe_keys(db)) {
    for (auto& key : *keys) settings.excluded.insert(std::move(key));
  }
  return settings;
}

}  // namespace hourloom
