#pragma once

#include <deque>
#include <functional>
#include <utility>

namespace hourloom::win32 {

// What a window asks of its view before the page opens waits for it, in the
// order asked; once open, calls run at once; once ended, nothing runs any more.
class PendingCalls {
 public:
  void run_or_keep(std::function<void()> call) {
    if (ended_) return;
    if (open_) return call();
    kept_.push_back(std::move(call));
  }

  // Runs what was kept, oldest first, then `opened` unless a call ended the
  // view meanwhile. Calls made from `opened` run after everything kept.
  void open(const std::function<void()>& opened) {
    if (ended_) return;
    open_ = true;
    while (open_ && !kept_.empty()) {
      auto call = std::move(kept_.front());
      kept_.pop_front();
      call();
    }
    if (open_ && opened) opened();
  }

  // The view is gone (closed or failed): what is kept is dropped, nothing
  // asked later runs.
  void end() {
    ended_ = true;
    open_ = false;
    kept_.clear();
  }

  bool ended() const { return ended_; }

 private:
  std::deque<std::function<void()>> kept_;
  bool open_ = false;
  bool ended_ = false;
};

}  // namespace hourloom::win32
