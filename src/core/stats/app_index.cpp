/*
 * Indexes the application rows by id, with a direct array for small non-negative ids and a hash
 * map for the rest. The constructor places each id in one of the two, and slot() relies on that
 * split to answer from a single place. find() builds on slot(), and its pointer lives only as long
 * as the index's rows.
 */
#include "core/stats/app_index.hpp"

#include <utility>

namespace hourloom {

namespace {

// Ids beyond this stay out of the array, so a stray huge id cannot make it huge.
std::size_t dense_limit(std::size_t rows) { return 4 * rows + 1024; }

}  // namespace

AppIndex::AppIndex(std::vector<ApplicationRow> rows) : rows_(std::move(rows)) {
  const std::size_t limit = dense_limit(rows_.size());
  for (std::size_t slot = 0; slot < rows_.size(); ++slot) {
    const std::int64_t id = rows_[slot].id;
    if (id >= 0 && static_cast<std::uint64_t>(id) < limit) {
      const auto at = static_cast<std::size_t>(id);
      if (dense_.size() <= at) dense_.resize(at + 1, 0);
      // Stored as slot + 1 because 0 marks a hole; an entry already set stays, so the first
      // duplicate wins.
      if (dense_[at] == 0) dense_[at] = static_cast<std::uint32_t>(slot + 1);
    } else {
      sparse_.try_emplace(id, slot);
    }
  }
}

std::size_t AppIndex::slot(std::int64_t id) const {
  if (id >= 0 && static_cast<std::uint64_t>(id) < dense_.size()) {
    const std::uint32_t entry = dense_[static_cast<std::size_t>(id)];
    return entry == 0 ? npos : entry - 1;
  }
  // Reached by negative ids and those past the array. With 2 rows the limit is 1032, so id 5000 is
  // looked up here.
  if (sparse_.empty()) return npos;
  const auto hit = sparse_.find(id);
  return hit == sparse_.end() ? npos : hit->second;
}

const ApplicationRow* AppIndex::find(std::int64_t id) const {
  const std::size_t at = slot(id);
  return at == npos ? nullptr : &rows_[at];
}

Result<AppIndex> load_app_index(Connection& db) {
  auto rows = list_applications(db);
  if (!rows) return pass_on(rows);
  return AppIndex(std::move(*rows));
}

}  // namespace hourloom
