#pragma once

#include <atomic>
#include <cstdint>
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
  // When the current project the tray shows lapses (0: none shown), so the
  // tray can follow the end of the day without reading the database each tick.
  std::atomic<std::int64_t> tray_project_lapses_at{0};
};

struct WidgetState {
  std::atomic<bool> enabled{false};
  std::atomic<bool> fullscreen_foreground{false};
};

}  // namespace hourloom
