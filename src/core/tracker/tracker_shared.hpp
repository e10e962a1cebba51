#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/guarded.hpp"

namespace hourloom {

// Internal codes 0 to 5, in this order.
enum class TrackerStatus { active, idle, paused, locked, excluded, unknown };

std::string_view to_string(TrackerStatus status);

struct TrackerState {
  std::optional<TrackerStatus> status;
  bool consented = false;
  bool paused = false;
  std::optional<std::string> app_name;
  std::optional<std::int64_t> session_start_ms;
  bool operator==(const TrackerState&) const = default;
};

// {"status":...,"consented":...,"paused":...,"appName":...,"sessionStartMs":...} in that order.
nlohmann::ordered_json to_json(const TrackerState& state);

// The control block between the tracker thread and the rest of the program.
// Every flag access is sequentially consistent (the default for std::atomic).
struct TrackerShared {
  Guarded<TrackerState> published;
  std::atomic<bool> consented{false};
  std::atomic<bool> paused{false};
  std::atomic<bool> reload_requested{false};
  std::atomic<bool> stop_requested{false};
  std::atomic<bool> reset_requested{false};
};

}  // namespace hourloom
