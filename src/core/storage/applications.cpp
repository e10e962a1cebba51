/*
 * Reads and writes the applications table with one SQL text per function, passing a failed
 * prepare, bind-and-run or step on to the caller. A lookup by executable key or an insert gives
 * the id that the update functions take. The list functions turn rows into structs by column
 * position, so a SELECT's column order and the lambda reading it must change together.
 */
#include "core/storage/applications.hpp"

namespace hourloom {

namespace {

constexpr const char* kFindApplication = "SELECT id FROM applications WHERE exe_key = ?1";
constexpr const char* kInsertApplication =
    "INSERT INTO applications (exe_key, display_name, executable_path, category, first_seen_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";
// NOCASE folds ASCII letters only, so "Zoom" sorts after "calibre" here, while accented capitals
// and small letters stay apart.
constexpr const char* kListApplications =
    "SELECT id, display_name, executable_path, category, excluded, first_seen_at FROM applications "
    "ORDER BY display_name COLLATE NOCASE";
constexpr const char* kSetCategory = "UPDATE applications SET category = ?2 WHERE id = ?1";
constexpr const char* kSetExcluded = "UPDATE applications SET excluded = ?2 WHERE id = ?1";
constexpr const char* kExcludedKeys = "SELECT exe_key FROM applications WHERE excluded = 1";
constexpr const char* kWithoutIcon = "SELECT id, executable_path FROM applications WHERE icon_png IS NULL";
constexpr const char* kSetIcon = "UPDATE applications SET icon_png = ?2 WHERE id = ?1";
// length(NULL) is NULL, which fails the comparison, so this one test drops both the rows with no
// icon stored yet and the zero-length blobs.
constexpr const char* kIcons = "SELECT id, icon_png FROM applications WHERE length(icon_png) > 0";

using sqlite::collect_rows;

}  // namespace

Result<std::optional<std::int64_t>> find_application_id(Connection& db, std::string_view exe_key) {
  auto statement = db.prepare(kFindApplication);
  if (!statement) return pass_on(statement);
  statement->bind(1, exe_key);
  auto row = statement->step();
  if (!row) return pass_on(row);
  // No row is a success holding an empty optional, so a caller can tell an unknown key from a
  // failed query.
  if (!*row) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{statement->column_int64(0)};
}

// exe_key is UNIQUE in the schema, so inserting a key already there fails; look it up first.
// Columns not named take their defaults: not excluded, and a NULL icon, which puts the new row in
// applications_without_icon.
Result<std::int64_t> insert_application(Connection& db, std::string_view exe_key, std::string_view display_name,
                                        std::string_view executable_path, std::string_view category,
                                        std::int64_t first_seen_at) {
  auto statement = db.prepare(kInsertApplication);
  if (!statement) return pass_on(statement);
  statement->bind(1, exe_key).bind(2, display_name).bind(3, executable_path).bind(4, category).bind(5, first_seen_at);
  if (auto done = statement->run(); !done) return pass_on(done);
  return db.last_insert_rowid();
}

Result<std::vector<ApplicationRow>> list_applications(Connection& db) {
  return collect_rows(db, kListApplications, [](const sqlite::Statement& s) {
    return ApplicationRow{s.column_int64(0), s.column_text(1), s.column_text(2),
                          s.column_text(3), s.column_int64(4) != 0, s.column_int64(5)};
  });
}

// An UPDATE that matches no row still succeeds in SQLite, so an unknown id is not reported as an
// error.
Result<void> set_application_category(Connection& db, std::int64_t id, std::string_view category) {
  auto statement = db.prepare(kSetCategory);
  if (!statement) return pass_on(statement);
  return statement->bind(1, id).bind(2, category).run();
}

Result<void> set_application_excluded(Connection& db, std::int64_t id, bool excluded) {
  auto statement = db.prepare(kSetExcluded);
  if (!statement) return pass_on(statement);
  // Stored as exactly 1 or 0, because the query for excluded keys compares with 1.
  return statement->bind(1, id).bind(2, std::int64_t{excluded ? 1 : 0}).run();
}

Result<std::vector<std::string>> excluded_exe_keys(Connection& db) {
  return collect_rows(db, kExcludedKeys, [](const sqlite::Statement& s) { return s.column_text(0); });
}

Result<std::vector<ApplicationPath>> applications_without_icon(Connection& db) {
  return collect_rows(db, kWithoutIcon, [](const sqlite::Statement& s) {
    return ApplicationPath{s.column_int64(0), s.column_text(1)};
  });
}

Result<void> set_application_icon(Connection& db, std::int64_t id, const std::vector<std::uint8_t>& png) {
  auto statement = db.prepare(kSetIcon);
  if (!statement) return pass_on(statement);
  return statement->bind(1, id).bind_blob(2, png).run();
}

Result<std::vector<ApplicationIcon>> application_icons(Connection& db) {
  return collect_rows(db, kIcons, [](const sqlite::Statement& s) {
    return ApplicationIcon{s.column_int64(0), s.column_blob(1)};
  });
}

}  // namespace hourloom
