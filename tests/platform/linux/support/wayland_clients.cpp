/*
 * Runs real helper processes as Wayland clients and as the screen saver, and puts them in the
 * states that the probe tests need. A helper counts as started once it prints "ready"; after that
 * its ChildProcess, held in a map by name or in the stage, stands for it. WaylandStage turns each
 * situation into opening, closing or replacing such helpers.
 */
#include "wayland_clients.hpp"

#include <gtest/gtest.h>

#include "eventually.hpp"
#include "recorded_day.hpp"

namespace hourloom::testing {

WaylandClients::WaylandClients(std::filesystem::path dir, std::function<void()> before_open)
    : dir_(std::move(dir)), before_open_(std::move(before_open)) {}

// The copy is made on first use and reused afterwards. The path is canonical, so a symlink in dir_
// does not make it differ from a resolved executable path.
std::string WaylandClients::executable(const std::string& name) {
  const std::filesystem::path copy = dir_ / name;
  if (!std::filesystem::exists(copy)) std::filesystem::copy_file(HOURLOOM_TEST_WAYLAND_WINDOW, copy);
  return std::filesystem::canonical(copy).string();
}

bool WaylandClients::open(const std::string& name, bool full_screen) {
  close(name);
  if (before_open_) before_open_();
  std::vector<std::string> argv{executable(name)};
  if (full_screen) argv.push_back("--fullscreen");
  // The client is stored before its answer is read, so it stays in the map, until closed or
  // replaced, even when open returns false.
  auto& client = clients_[name] = std::make_unique<ChildProcess>(argv);
  return client->read_line() == "ready";
}

void check_full_screen_hides_the_widget(ForegroundProbe& probe, WaylandClients& clients) {
  RecordedDay day(probe, /*widget_enabled=*/true);
  day.ticks(1);
  EXPECT_FALSE(day.widget_hidden_for_full_screen());
  ASSERT_TRUE(clients.open("full-screen-client", true));
  // Each poll also advances the day by one tick, because the widget's state is looked at after a
  // tick.
  EXPECT_TRUE(eventually([&] {
    day.ticks(1);
    return day.widget_hidden_for_full_screen();
  }));
  clients.close("full-screen-client");
  EXPECT_TRUE(eventually([&] {
    day.ticks(1);
    return !day.widget_hidden_for_full_screen();
  }));
}

std::unique_ptr<ChildProcess> start_screen_saver(bool active) {
  std::vector<std::string> argv{HOURLOOM_TEST_SESSION_SERVICES};
  if (active) argv.emplace_back("--screensaver-active");
  auto services = std::make_unique<ChildProcess>(argv);
  if (services->read_line() != "ready") return nullptr;
  return services;
}

bool WaylandStage::show(Situation situation) {
  switch (situation) {
    case Situation::nothing_in_front: clients_.close_all(); return true;
    case Situation::window: return clients_.open("plain-client");
    case Situation::full_screen_window: return clients_.open("plain-client", true);
    case Situation::unreadable_process: return false;
    case Situation::locked:
    case Situation::unlocked:
      // Lets the old helper go before the new one starts; assignment alone would start the new one
      // first.
      screen_saver_.reset();
      screen_saver_ = start_screen_saver(situation == Situation::locked);
      return screen_saver_ != nullptr;
  }
  return false;
}

// Qualified because this member hides the free function of the same name.
bool WaylandStage::eventually(const std::function<bool()>& condition) { return testing::eventually(condition, std::chrono::seconds(10)); }

}  // namespace hourloom::testing
