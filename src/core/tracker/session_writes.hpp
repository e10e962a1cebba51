#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/storage/database.hpp"
#include "core/tracker/session_action.hpp"

namespace hourloom {

// The session row the tracker has open in the database: the stored twin of
// its CurrentSession.
struct OpenSession {
  std::optional<std::int64_t> id;
  std::optional<std::string> app_name;  // the probe's display name, published as appName
  // The Start of the current session when the database refused it (a full
  // disk): tried again until it is written or its session ends.
  std::optional<StartAction> unwritten_start;
};

// Applies the actions in order; the caller holds the database lock. A failing
// store operation abandons only its own action: its error is dropped, and a
// Start that failed leaves no row open.
void apply_session_actions(Connection& db, std::span<const SessionAction> actions, OpenSession& open);

// Writes the unwritten Start with its own start time, its end at `end`, before
// the tick's actions are applied. Nothing happens without one; a refusal keeps it.
void retry_unwritten_start(Connection& db, OpenSession& open, std::int64_t end);

}  // namespace hourloom
