/*
 * Builds the input for statistics tests, either as an in-memory application index made from
 * literals or as a real database filled with applications and closed sessions. Applications go in
 * first, because a session is recorded under the id that adding one returns. A storage call that
 * fails here throws with the storage layer's message, so a broken setup ends the test instead of
 * giving it partial data.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/stats/app_index.hpp"
#include "core/storage/applications.hpp"
#include "core/storage/database.hpp"
#include "core/storage/sessions.hpp"
#include "headless/demo_data.hpp"

namespace hourloom::stats_test {

inline constexpr std::int64_t kMinute = 60'000;
inline constexpr std::int64_t kHour = 3'600'000;

struct App {
  std::int64_t id;
  const char* name;
  const char* category;
};

// The index needs no database: the path stays empty, nothing is excluded and the first sighting is
// 0.
inline AppIndex index_of(const std::vector<App>& apps) {
  std::vector<ApplicationRow> rows;
  for (const App& app : apps) rows.push_back(ApplicationRow{app.id, app.name, "", app.category, false, 0});
  return AppIndex(std::move(rows));
}

inline Connection open_or_die(const std::filesystem::path& dir) {
  auto db = open_database(dir);
  if (!db) throw std::runtime_error(db.error().message);
  return std::move(*db);
}

// The key is built from the name, so adding the same name twice breaks the key's uniqueness and
// throws.
inline std::int64_t add_app(Connection& db, const std::string& name, const std::string& category) {
  auto id = insert_application(db, "c:\\apps\\" + name + ".exe", name, "C:\\Apps\\" + name + ".exe", category, 0);
  if (!id) throw std::runtime_error(id.error().message);
  return *id;
}

// A closed session as the tracker leaves it: opened, then given its final end.
inline void add_session(Connection& db, std::int64_t app_id, std::int64_t start, std::int64_t end) {
  auto id = insert_session(db, app_id, start);
  if (!id) throw std::runtime_error(id.error().message);
  if (auto done = set_session_end(db, *id, end); !done) throw std::runtime_error(done.error().message);
}

inline std::int64_t midnight(int year, unsigned month, unsigned day) {
  return testing::local_midnight_ms(std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day});
}

}  // namespace hourloom::stats_test
