#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace hourloom {

// Idle time on Wayland, where no client may ask for it directly: the
// compositor is asked to say when the seat has had no input for a short step
// (ext-idle-notify-v1, else the older org_kde_kwin_idle), and the time since
// then is added to that step. Below one step the answer is 0, which the
// tracker's threshold of a minute or more never notices.
//
// Used by the tracker thread only; it connects on first use and again after
// the compositor has gone, never blocking on it.
class WaylandIdle {
 public:
  static constexpr std::uint32_t kStepMs = 5000;

  WaylandIdle();
  ~WaylandIdle();
  WaylandIdle(const WaylandIdle&) = delete;
  WaylandIdle& operator=(const WaylandIdle&) = delete;

  std::uint32_t idle_milliseconds();
  // Whether the compositor offers either protocol (after a first connection).
  bool available() const;

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
  std::chrono::steady_clock::time_point retry_at_{};
};

}  // namespace hourloom
