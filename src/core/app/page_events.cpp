/*
 * Holds events back while the page is not listening and hands them over once, at its first
 * message.
 */
#include "core/app/page_events.hpp"

#include <algorithm>

namespace hourloom {

void PageEvents::page_gone() {
  listening_ = false;
  held_.clear();
}

std::vector<PageEvents::Event> PageEvents::page_spoke() {
  if (listening_) return {};
  listening_ = true;
  return std::exchange(held_, {});
}

bool PageEvents::accept(const std::string& name, const std::string& payload_json) {
  if (listening_) return true;
  const auto held = std::ranges::find(held_, name, &Event::name);
  if (held != held_.end()) {
    // Replaced in place: a, b, a is delivered as the newer a, then b.
    held->payload_json = payload_json;
  } else {
    held_.push_back({name, payload_json});
  }
  return false;
}

}  // namespace hourloom
