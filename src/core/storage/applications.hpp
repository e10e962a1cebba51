/*
 * Declares the row types of the applications table and the functions that find, add, list and
 * update its rows. The table's id ties them together: find or insert yields it, the setters take
 * it, and the path and icon records carry it so that a result can be matched to its application.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/database.hpp"

namespace hourloom {

struct ApplicationRow {
  std::int64_t id = 0;
  std::string display_name;
  std::string executable_path;
  std::string category;
  bool excluded = false;
  std::int64_t first_seen_at = 0;
};

struct ApplicationPath {
  std::int64_t id = 0;
  std::string executable_path;
};

// An icon as listed by application_icons, where png is not empty because zero-length blobs are
// filtered out.
struct ApplicationIcon {
  std::int64_t id = 0;
  std::vector<std::uint8_t> png;
};

// Holds nothing when no application has this key; an error means the query itself failed.
[[nodiscard]] Result<std::optional<std::int64_t>> find_application_id(Connection& db, std::string_view exe_key);
[[nodiscard]] Result<std::int64_t> insert_application(Connection& db, std::string_view exe_key, std::string_view display_name,
                                        std::string_view executable_path, std::string_view category,
                                        std::int64_t first_seen_at);
[[nodiscard]] Result<std::vector<ApplicationRow>> list_applications(Connection& db);
[[nodiscard]] Result<void> set_application_category(Connection& db, std::int64_t id, std::string_view category);
[[nodiscard]] Result<void> set_application_excluded(Connection& db, std::int64_t id, bool excluded);
[[nodiscard]] Result<std::vector<std::string>> excluded_exe_keys(Connection& db);
[[nodiscard]] Result<std::vector<ApplicationPath>> applications_without_icon(Connection& db);
// An empty png is stored as a zero-length blob: "extraction found nothing", never retried.
[[nodiscard]] Result<void> set_application_icon(Connection& db, std::int64_t id, const std::vector<std::uint8_t>& png);
[[nodiscard]] Result<std::vector<ApplicationIcon>> application_icons(Connection& db);

}  // namespace hourloom
