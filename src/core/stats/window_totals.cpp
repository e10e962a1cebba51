#include "core/stats/window_totals.hpp"

#include <algorithm>

#include "core/storage/sessions.hpp"

namespace hourloom {

Result<std::vector<std::int64_t>> window_totals(Connection& db, std::span<const std::int64_t> bounds) {
  std::vector<std::int64_t> totals;
  if (bounds.size() < 2) return totals;
  totals.reserve(bounds.size() - 1);
  for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
    std::int64_t total_ms = 0;
    auto done = for_each_session_in_window(db, bounds[k], bounds[k + 1], [&](const ClippedSession& session) {
      total_ms += std::max<std::int64_t>(session.end_ms - session.start_ms, 0);
    });
    if (!done) return std::unexpected(done.error());
    totals.push_back(total_ms / 1000);
  }
  return totals;
}

}  // namespace hourloom
