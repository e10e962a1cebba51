#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>

#include "core/error.hpp"
#include "core/storage/sessions.hpp"

// Stops the benchmark at the first failure: a figure measured on an error is no figure.
template <class T>
void check(const hourloom::Result<T>& result) {
  if (!result) throw std::runtime_error(result.error().message);
}

// Runs the window queries (with the lower bound the statistics use) and reads the
// three columns, nothing more: the floor that every statistic pays.
inline std::int64_t bare_windows(hourloom::Connection& db, std::span<const std::int64_t> bounds) {
  std::int64_t sum = 0;
  hourloom::SessionWindowScan scan(db);
  for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
    auto done = scan.for_each(bounds[k], bounds[k + 1], [&](const hourloom::ClippedSession& session) {
      sum += session.application_id + session.start_ms + session.end_ms;
    });
    check(done);
  }
  return sum;
}
