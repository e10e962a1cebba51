#include "core/tracker/probe_rules.hpp"

#include <algorithm>

namespace hourloom {
namespace {

std::int64_t overlap(std::int64_t a_start, std::int64_t a_end, std::int64_t b_start, std::int64_t b_end) {
  return std::max<std::int64_t>(0, std::min(a_end, b_end) - std::max(a_start, b_start));
}

}  // namespace

bool covers_monitor(const ScreenRect& window, const ScreenRect& monitor) {
  return window.left <= monitor.left && window.top <= monitor.top && window.right >= monitor.right && window.bottom >= monitor.bottom;
}

std::optional<ScreenRect> monitor_of(const ScreenRect& window, std::span<const ScreenRect> monitors) {
  std::optional<ScreenRect> best;
  std::int64_t best_area = 0;
  for (const ScreenRect& monitor : monitors) {
    const std::int64_t area = overlap(window.left, window.right, monitor.left, monitor.right) *
                              overlap(window.top, window.bottom, monitor.top, monitor.bottom);
    if (area > best_area) {
      best_area = area;
      best = monitor;
    }
  }
  return best;
}

}  // namespace hourloom
