/*
 * Joins the session export to the replacing writer, so an export that fails midway leaves the old
 * target in place.
 */
#include "core/export/export_file.hpp"

namespace hourloom {

Result<void> export_to_file(Connection& db, std::chrono::year_month_day first, std::chrono::year_month_day last,
                            ExportFormat format, const std::filesystem::path& target) {
  return write_replacing(target, [&](std::ostream& out) { return export_sessions(db, first, last, format, out); });
}

}  // namespace hourloom
