/*
 * Turns the tracker's status and state into the ordered JSON that the tracker compares with the
 * previous one and emits on a change.
 */
#include "core/tracker/tracker_shared.hpp"

namespace hourloom {

std::string_view to_string(TrackerStatus status) {
  switch (status) {
    case TrackerStatus::active: return "active";
    case TrackerStatus::idle: return "idle";
    case TrackerStatus::paused: return "paused";
    case TrackerStatus::locked: return "locked";
    case TrackerStatus::excluded: return "excluded";
    case TrackerStatus::unknown: return "unknown";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "unknown";
}

nlohmann::ordered_json to_json(const TrackerState& state) {
  nlohmann::ordered_json json;
  // An absent optional becomes null, so the key is there in every state.
  json["status"] = state.status ? nlohmann::ordered_json(to_string(*state.status)) : nullptr;
  json["consented"] = state.consented;
  json["paused"] = state.paused;
  json["appName"] = state.app_name ? nlohmann::ordered_json(*state.app_name) : nullptr;
  json["sessionStartMs"] = state.session_start_ms ? nlohmann::ordered_json(*state.session_start_ms) : nullptr;
  return json;
}

}  // namespace hourloom
