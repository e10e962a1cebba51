/*
 * Builds an Application on fakes of the desktop, probe, clock and icon source. A test may first
 * write rows through seed_connection, then calls start, and after that sends commands through ok
 * or error, which both go through Application::invoke. The seeding connection and the fake desktop
 * use the same data directory, so the application finds what was seeded.
 */
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/app/application.hpp"
#include "core/storage/database.hpp"
#include "core/storage/settings.hpp"
#include "headless/fake_desktop.hpp"
#include "headless/manual_clock.hpp"
#include "headless/scripted_probe.hpp"
#include "headless/temp_dir.hpp"

namespace hourloom {

// Icons by path; counts how often each path was asked for.
class FakeIcons final : public IconSource {
 public:
  std::vector<std::uint8_t> icon_png_for_path(const std::string& path) override {
    std::lock_guard lock(mutex_);
    ++asked_[path];
    // Runs with mutex_ held, so the hook must not call asked or icon_png_for_path on this object.
    if (before_extract_) before_extract_();
    auto it = icons_.find(path);
    return it == icons_.end() ? std::vector<std::uint8_t>{} : it->second;
  }
  void set(const std::string& path, std::vector<std::uint8_t> png) { icons_[path] = std::move(png); }
  int asked(const std::string& path) {
    std::lock_guard lock(mutex_);
    // Indexing adds a zero for a path never asked for, so the answer is 0.
    return asked_[path];
  }
  std::function<void()> before_extract_;

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<std::uint8_t>> icons_;
  std::map<std::string, int> asked_;
};

// A started application on a fake desktop and a real database in a temporary
// directory; the tracker runs without its thread so tests tick it themselves.
class AppFixture : public ::testing::Test {
 protected:
  std::filesystem::path data_dir() const { return tmp.path() / "data"; }

  Connection seed_connection() {
    auto db = open_database(data_dir());
    // Throws because ASSERT macros work only in functions returning void.
    if (!db) throw std::runtime_error(db.error().message);
    return std::move(*db);
  }

  void start(std::vector<std::string> args = {}) {
    auto started = app.start(args, false);
    ASSERT_TRUE(started.has_value()) << started.error().message;
  }

  nlohmann::ordered_json ok(std::string_view command, nlohmann::json args = nlohmann::json::object()) {
    auto result = app.invoke(command, args);
    EXPECT_TRUE(result.has_value()) << command << ": " << result.error().message;
    // After a failure the test goes on with JSON null.
    return result.value_or(nullptr);
  }

  std::string error(std::string_view command, nlohmann::json args = nlohmann::json::object()) {
    auto result = app.invoke(command, args);
    EXPECT_FALSE(result.has_value()) << command << " succeeded with " << result->dump();
    return result ? std::string() : result.error().message;
  }

  std::optional<std::string> setting(const char* key) {
    auto db = app.state().db.lock();
    if (!db) throw std::runtime_error(db.error().message);
    return get_setting(**db, key).value();
  }

  // Members are built in this order and destroyed in reverse: desktop needs tmp's path, and app,
  // made from the four above it, goes first.
  testing::TempDir tmp;
  testing::FakeDesktop desktop{tmp.path() / "data"};
  testing::ScriptedProbe probe;
  testing::ManualClock clock{1'700'000'000'000};
  FakeIcons icons;
  Application app{{desktop, probe, clock, icons}};
};

}  // namespace hourloom
