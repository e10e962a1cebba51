#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app/context.hpp"
#include "core/commands/registry.hpp"
#include "core/storage/database.hpp"
#include "core/tracker/tracker.hpp"
#include "headless/fake_desktop.hpp"
#include "headless/manual_clock.hpp"
#include "headless/scripted_probe.hpp"

namespace hourloom::reliability {

inline constexpr std::int64_t kSecond = 1000;
inline constexpr std::int64_t kMinute = 60 * kSecond;
inline constexpr std::int64_t kHour = 60 * kMinute;
inline constexpr std::int64_t kDay = 24 * kHour;

inline const std::vector<std::string> kPaths = {
    "C:\\Tools\\Editor.exe", "C:\\Program Files\\Browser\\Browser.exe", "C:\\Apps\\Chat.exe",
    "C:\\Apps\\Paint.exe",   "C:\\Windows\\explorer.exe",
};

class NullEvents final : public EventSink {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
};

class NoIcons final : public IconSource {
 public:
  std::vector<std::uint8_t> icon_png_for_path(const std::string&) override { return {}; }
};

inline Connection open_or_throw(const std::filesystem::path& dir, const char* vfs = nullptr) {
  auto db = open_database(dir, vfs);
  if (!db) throw std::runtime_error("open_database: " + db.error().message);
  return std::move(*db);
}

// The running program's core on one connection, without its windows: the
// tracker ticked by the test on a scripted desktop and a hand-set clock, and
// the commands through the registry, as the pages call them. Tracking is consented.
class Program {
 public:
  Program(const std::filesystem::path& data_dir, Connection db, std::int64_t now_ms)
      : desktop(data_dir), clock(now_ms), state(std::move(db), std::make_shared<TrackerShared>()) {
    state.tracker->consented = true;
    tracker = std::make_unique<Tracker>(state, widget, probe, clock, events, [] {});
    tracker->load_initial_settings();
  }

  CommandResult invoke(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
    return dispatch_command(context, name, args);
  }

  // Runs `fn` with the connection under the database lock, as every reader of the program does.
  template <typename Fn>
  auto with_db(Fn&& fn) {
    auto db = state.db.lock();
    if (!db) throw std::runtime_error("database lock: " + db.error().message);
    return fn(**db);
  }

  testing::FakeDesktop desktop;
  testing::ScriptedProbe probe;
  testing::ManualClock clock;
  NullEvents events;
  NoIcons icons;
  AppState state;
  WidgetState widget;
  AppContext context{desktop, state, widget, icons, {}, clock};
  std::unique_ptr<Tracker> tracker;
};

}  // namespace hourloom::reliability
