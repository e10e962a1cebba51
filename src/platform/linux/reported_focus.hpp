#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace hourloom {

// The focused window as a helper of ours inside the compositor reports it
// (our KWin script, our GNOME Shell extension).
struct ReportedFocus {
  std::uint32_t pid = 0;  // 0 when nothing has the focus or the process is unknown
  bool full_screen = false;
  std::string app_id;
  bool operator==(const ReportedFocus&) const = default;
};

// The last report, written by the bus callbacks on the main thread and read
// by the tracker thread. Without a report nothing is in front.
class FocusReports {
 public:
  void set(std::optional<ReportedFocus> focus, bool reporting) {
    std::lock_guard guard(mutex_);
    focus_ = std::move(focus);
    reporting_ = reporting;
  }
  // Whether the helper has reported since it last appeared.
  bool reporting() const {
    std::lock_guard guard(mutex_);
    return reporting_;
  }
  std::optional<ReportedFocus> focus() const {
    std::lock_guard guard(mutex_);
    return focus_;
  }
  bool full_screen() const {
    std::lock_guard guard(mutex_);
    return focus_ && focus_->full_screen;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<ReportedFocus> focus_;
  bool reporting_ = false;
};

}  // namespace hourloom
