#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/database.hpp"

namespace hourloom {

// Why the tracker did not count a stretch, as stored and shown.
namespace gap_reasons {
inline constexpr const char* kAway = "away";      // no input for longer than the idle threshold
inline constexpr const char* kLocked = "locked";  // the session was locked
inline constexpr const char* kAsleep = "asleep";  // the computer slept (or the program was stopped by the system)
inline constexpr const char* kPaused = "paused";  // the user paused tracking
inline constexpr const char* kOff = "off";        // tracking was not consented to
inline constexpr const char* kNotRunning = "not_running";  // the program was not running
}  // namespace gap_reasons

inline constexpr std::size_t kMaxAwayLabelBytes = 100;

struct AwayGap {
  std::int64_t id = 0;
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string reason;
  bool dismissed = false;  // "Don't count it": never asked about again
  bool operator==(const AwayGap&) const = default;
};

// What the user said a stretch away was. Not application time: it counts only
// in the per-project totals, and only with a project.
struct AwayEntry {
  std::int64_t id = 0;
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string label;
  std::optional<std::int64_t> project_id;
  bool operator==(const AwayEntry&) const = default;
};

[[nodiscard]] Result<std::int64_t> record_gap(Connection& db, std::int64_t start, std::int64_t end, std::string_view reason);
// Gaps overlapping [from, to), by start, unclipped.
// A stop shorter than this (a restart, an update) is not recorded: the
// last sign of life may itself be up to half a minute old.
inline constexpr std::int64_t kMinNotRunningMs = 60'000;
// Records the stretch from the last recorded moment (the latest end of a
// session, gap or away entry, or the tracker's last sign of life) to `now_ms`
// as a gap of its own when it is at least kMinNotRunningMs long. Returns the
// gap, if one was recorded. Called at start, before the tracker runs.
[[nodiscard]] Result<std::optional<AwayGap>> record_not_running(Connection& db, std::int64_t now_ms);
[[nodiscard]] Result<std::vector<AwayGap>> gaps_in_window(Connection& db, std::int64_t from, std::int64_t to);
[[nodiscard]] Result<void> dismiss_gap(Connection& db, std::int64_t id);

// Keeps what [start, end) was; entries lying inside it are replaced.
[[nodiscard]] Result<std::int64_t> add_away_entry(Connection& db, std::int64_t start, std::int64_t end,
                                                  std::string_view label, std::optional<std::int64_t> project);
[[nodiscard]] Result<void> delete_away_entry(Connection& db, std::int64_t id);
// Entries overlapping [from, to), by start, unclipped.
[[nodiscard]] Result<std::vector<AwayEntry>> away_entries_in_window(Connection& db, std::int64_t from, std::int64_t to);

// The gaps of [from, to) still to ask about: away or locked, at least
// `min_ms` long, neither dismissed nor covered by an entry.
[[nodiscard]] Result<std::vector<AwayGap>> unanswered_gaps(Connection& db, std::int64_t from, std::int64_t to,
                                                           std::int64_t min_ms);

}  // namespace hourloom
