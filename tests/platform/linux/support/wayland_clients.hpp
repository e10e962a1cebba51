#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "contract/probe_contract.hpp"

namespace hourloom::testing {

// Real Wayland clients (copies of one GTK helper under names of their own,
// so each name is an executable of its own) on the compositor of WAYLAND_DISPLAY.
class WaylandClients {
 public:
  // `before_open` runs before each window opens (to give it a workspace of its own, say).
  WaylandClients(std::filesystem::path dir, std::function<void()> before_open = {});

  std::string executable(const std::string& name);
  // Opens a window of `name`, which takes the focus; false when it did not appear.
  bool open(const std::string& name, bool full_screen = false);
  pid_t pid(const std::string& name) const { return clients_.at(name)->pid(); }
  void close(const std::string& name) { clients_.erase(name); }
  void close_all() { clients_.clear(); }

 private:
  std::filesystem::path dir_;
  std::function<void()> before_open_;
  std::map<std::string, std::unique_ptr<ChildProcess>> clients_;
};

// With the widget on and `clients`' plain client in front, a full-screen client
// opening hides the widget for the tracker's next ticks and closing brings it back.
void check_full_screen_hides_the_widget(ForegroundProbe& probe, WaylandClients& clients);

// The helper that answers as the desktop's screen saver, active or not.
std::unique_ptr<ChildProcess> start_screen_saver(bool active);

// Puts the rules' situations in front of a Wayland probe with real clients.
// A compositor gives the process id of every client and the kernel decides
// what can be read of it, so an unreadable process cannot be shown.
class WaylandStage final : public ProbeStage {
 public:
  WaylandStage(ForegroundProbe& probe, WaylandClients& clients) : probe_(probe), clients_(clients) {}
  ForegroundProbe& probe() override { return probe_; }
  bool show(Situation situation) override;
  std::string window_executable() override { return clients_.executable("plain-client"); }
  std::string window_display_name() override { return "plain-client"; }
  bool eventually(const std::function<bool()>& condition) override;

 private:
  ForegroundProbe& probe_;
  WaylandClients& clients_;
  std::unique_ptr<ChildProcess> screen_saver_;
};

}  // namespace hourloom::testing
