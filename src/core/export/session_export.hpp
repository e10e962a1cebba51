#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string_view>

#include "core/storage/database.hpp"

namespace hourloom {

enum class ExportFormat { csv, json };

// "csv" or "json", exactly.
std::optional<ExportFormat> parse_export_format(std::string_view name);

// Writes every session overlapping the local calendar days first to last (both
// included, first <= last), clipped to them, one record per session in start order:
// name, category, executablePath, startLocal and endLocal (ISO 8601 local times with
// their offsets), startMs, endMs, seconds ((endMs - startMs) / 1000, truncated) and
// project (its name; empty in CSV and null in JSON for none).
// CSV is RFC 4180 with a header line and CRLF line ends; JSON is one array of objects.
// Registry and sessions are read in one read transaction, so a tracker writing through
// another connection meanwhile cannot tear the export. A failure may leave `out`
// with part of the export; the caller decides what becomes of it.
[[nodiscard]] Result<void> export_sessions(Connection& db, std::chrono::year_month_day first, std::chrono::year_month_day last,
                             ExportFormat format, std::ostream& out);

// What export_sessions writes when there is no session at all: the CSV header line, or [].
void write_empty_export(ExportFormat format, std::ostream& out);

}  // namespace hourloom
