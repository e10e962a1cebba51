/*
 * Lets tests read what the windowless desktop recorded, order failures and play the system's part.
 * It works on the base class's own members under its mutex, and the getters return copies. An
 * ordered error stays in force until std::nullopt clears it.
 */
#include "headless/fake_desktop.hpp"

namespace hourloom::testing {

std::vector<FakeDesktop::Notification> FakeDesktop::notifications() const {
  std::lock_guard lock(mutex_);
  return notifications_;
}

void FakeDesktop::click_notification(std::string_view action_id) {
  std::function<void(std::string_view)> handler;
  {
    std::lock_guard lock(mutex_);
    record("click_notification " + std::string(action_id));
    handler = notification_handler_;
  }
  // Called on a copy after unlocking, since the handler may call desktop methods that take the
  // same mutex.
  if (handler) handler(action_id);
}

std::vector<std::string> FakeDesktop::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<FakeDesktop::Event> FakeDesktop::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

void FakeDesktop::fail_tray(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  tray_error_ = std::move(error);
}

void FakeDesktop::fail_window_creation(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  window_error_ = std::move(error);
}

void FakeDesktop::close_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
}

}  // namespace hourloom::testing
