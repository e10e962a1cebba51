#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "headless/windowless_desktop.hpp"

namespace hourloom::testing {

// The windowless desktop recording every call, event and notification in
// order, with failures to order and the system's own actions, for the tests.
class FakeDesktop final : public WindowlessDesktop {
 public:
  explicit FakeDesktop(std::filesystem::path data_dir) : WindowlessDesktop(std::move(data_dir), Recording::on) {}

  std::vector<std::string> calls() const;
  std::vector<Event> events() const;
  std::vector<Notification> notifications() const;
  void fail_tray(std::optional<std::string> error);
  void fail_window_creation(std::optional<std::string> error);
  void close_window(std::string_view label);  // as if the system destroyed it
  // As if the user clicked the last notification's body (empty id) or one of its actions.
  void click_notification(std::string_view action_id);
};

}  // namespace hourloom::testing
