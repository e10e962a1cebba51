#pragma once

// The rules every foreground probe keeps, whatever desktop it asks: one table,
// run against each real probe by a stage that can put situations in front of it.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "core/tracker/probe.hpp"

namespace hourloom::testing {

enum class Situation { nothing_in_front, window, full_screen_window, unreadable_process, locked, unlocked };

// Puts one situation in front of a probe. A stage returns false for a situation
// its desktop cannot make here; the case is then reported as not run.
class ProbeStage {
 public:
  virtual ~ProbeStage() = default;
  virtual ForegroundProbe& probe() = 0;
  virtual bool show(Situation situation) = 0;
  // The executable and display name of the program whose window `show` puts in front.
  virtual std::string window_executable() = 0;
  virtual std::string window_display_name() = 0;
  // Waits for a probe that follows the desktop's signals to see a change.
  virtual bool eventually(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
};

enum class Front { none, the_window, protected_app };

struct ProbeRule {
  const char* name;
  Situation situation;
  std::optional<Front> front;         // what read_foreground_app gives
  std::optional<bool> full_screen;    // what foreground_covers_monitor gives
  std::optional<bool> locked;         // what input_desktop_locked gives
};

inline const ProbeRule kProbeRules[] = {
    {"nothing in front: no application, not full screen", Situation::nothing_in_front, Front::none, false, std::nullopt},
    {"a window: its program's executable, key and name", Situation::window, Front::the_window, false, std::nullopt},
    {"a window covering its monitor is full screen", Situation::full_screen_window, Front::the_window, true, std::nullopt},
    {"an unreadable process is the protected application", Situation::unreadable_process, Front::protected_app, std::nullopt, std::nullopt},
    {"a locked session is locked", Situation::locked, std::nullopt, std::nullopt, true},
    {"an unlocked session is not", Situation::unlocked, std::nullopt, std::nullopt, false},
};

// Runs every rule the stage can show; returns the names of those it could not.
inline std::vector<std::string> check_probe_rules(ProbeStage& stage) {
  std::vector<std::string> not_run;
  for (const ProbeRule& rule : kProbeRules) {
    SCOPED_TRACE(rule.name);
    if (!stage.show(rule.situation)) {
      not_run.emplace_back(rule.name);
      continue;
    }
    ForegroundProbe& probe = stage.probe();
    if (rule.front) {
      DisplayNameCache names;
      std::optional<ForegroundApp> app;
      const auto expected = [&] {
        switch (*rule.front) {
          case Front::none: return !app.has_value();
          case Front::protected_app: return app == protected_application();
          case Front::the_window: return app.has_value() && app->executable_path == stage.window_executable();
        }
        return false;
      };
      EXPECT_TRUE(stage.eventually([&] {
        names.clear();
        app = probe.read_foreground_app(names);
        return expected();
      })) << (app ? app->executable_path : std::string("no application"));
      if (*rule.front == Front::the_window && app) {
        EXPECT_EQ(app->exe_key, exe_key_for_path(app->executable_path));
        EXPECT_EQ(app->display_name, stage.window_display_name());
        EXPECT_EQ(names.size(), 1u);
        names[app->exe_key] = "named earlier in this run";
        EXPECT_EQ(probe.read_foreground_app(names)->display_name, "named earlier in this run") << "a name is read once a run";
      }
      if (*rule.front == Front::protected_app) {
        EXPECT_TRUE(names.empty()) << "the protected application is never cached";
      }
    }
    if (rule.full_screen) {
      EXPECT_TRUE(stage.eventually([&] { return probe.foreground_covers_monitor() == *rule.full_screen; }));
    }
    if (rule.locked) {
      EXPECT_TRUE(stage.eventually([&] { return probe.input_desktop_locked() == *rule.locked; }));
    }
  }
  return not_run;
}

}  // namespace hourloom::testing
