#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/storage/applications.hpp"

namespace hourloom {

// The application registry keyed by id, built once per statistics call.
// Lookups by id are a plain array access for the ids SQLite hands out
// (small and dense), so they cost nothing per session row.
class AppIndex {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  AppIndex() = default;
  // Takes the rows of list_applications; of duplicate ids the first is kept.
  explicit AppIndex(std::vector<ApplicationRow> rows);

  // The row's position in rows(), or npos when the id has no registry row.
  std::size_t slot(std::int64_t id) const;
  // The registry row of the id, or nullptr when there is none.
  const ApplicationRow* find(std::int64_t id) const;
  std::span<const ApplicationRow> rows() const { return rows_; }
  std::size_t size() const { return rows_.size(); }

 private:
  std::vector<ApplicationRow> rows_;
  std::vector<std::uint32_t> dense_;  // slot + 1 by id, 0 for none
  std::unordered_map<std::int64_t, std::size_t> sparse_;
};

// Reads the whole registry (one query) into an index.
[[nodiscard]] Result<AppIndex> load_app_index(Connection& db);

}  // namespace hourloom
