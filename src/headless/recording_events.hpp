#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app/desktop.hpp"

namespace hourloom::testing {

// Keeps every emitted event; safe to emit from one thread and read from another.
class RecordingEvents final : public EventSink {
 public:
  struct Event {
    std::string name;
    nlohmann::ordered_json payload;
  };

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;

  std::vector<Event> events() const;
  std::size_t size() const;
  void clear();
  // Waits until some recorded event satisfies `matches`; false at the timeout.
  bool wait_for(const std::function<bool(const Event&)>& matches, std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Event> events_;
};

}  // namespace hourloom::testing
