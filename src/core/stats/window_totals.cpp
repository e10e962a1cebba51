#include "core/stats/window_totals.hpp"

#include <algorithm>

#include "core/storage/sessions.hpp"

namespace hourloom {

Result<std::vector<std::int64_t>> window_totals(Connection& db, std::span<const std::int64_t> bounds) {
  std::vector<std::int64_t> totals;
  if (bounds.size() < 2) return totals;
  totals.reserve(bounds.size() - 1);
  // One scan for all windows: each window's rows bound the next window's query.
  SessionWindowScan scan(db);
  for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
    std::int64_t total_ms = 0;
    auto done = scan.for_each(bounds[k], bounds[k + 1], [&](const ClippedSession& session) {
      total_ms += std::max<std::int64_t>(session.end_ms - session.start_ms, 0);
    });
    if (!done) return pass_on(done);
    totals.push_back(total_ms / 1000);
  }
  return totals;
}

}  // namespace hourloom
