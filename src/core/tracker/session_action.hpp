#pragma once

#include <cstdint>
#include <variant>

#include "core/tracker/probe.hpp"

namespace hourloom {

// Deferred writes: the decision step of a tick produces them without touching
// the database, and they are applied afterwards in one hold of the database lock.

// Register the application if it is new and open a session row at `at`.
struct StartAction {
  ForegroundApp app;
  std::int64_t at = 0;
  bool operator==(const StartAction&) const = default;
};

// Advance the open row's end to `at`; the row stays open.
struct ExtendAction {
  std::int64_t at = 0;
  bool operator==(const ExtendAction&) const = default;
};

// Set the open row's final end to `at`.
struct CloseAction {
  std::int64_t at = 0;
  bool operator==(const CloseAction&) const = default;
};

using SessionAction = std::variant<StartAction, ExtendAction, CloseAction>;

}  // namespace hourloom
