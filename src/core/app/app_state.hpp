#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "core/guarded.hpp"
#include "core/storage/database.hpp"
#include "core/tracker/tracker_shared.hpp"

namespace hourloom {

struct AppState {
  AppState(Connection connection, std::shared_ptr<TrackerShared> shared)
      : tracker(std::move(shared)), db(std::move(connection)) {}

  std::shared_ptr<TrackerShared> tracker;
  Guarded<Connection> db;  // the database lock
  Guarded<std::optional<std::thread>> tracker_thread;
};

struct WidgetState {
  std::atomic<bool> enabled{false};
  std::atomic<bool> fullscreen_foreground{false};
};

}  // namespace hourloom
