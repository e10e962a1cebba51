#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli_options.hpp"
#include "core/export/session_export.hpp"

namespace hourloom::cli {

struct ExportOptions {
  ExportFormat format = ExportFormat::csv;
  std::chrono::year_month_day first{};
  std::chrono::year_month_day last{};
  std::optional<std::filesystem::path> output;  // standard output when absent
};

// --format csv|json --from YYYY-MM-DD --to YYYY-MM-DD [--output FILE], in any order.
[[nodiscard]] Result<ExportOptions> parse_export_options(const std::vector<std::string>& operands);

// Runs the export verb; every failure is one line on standard error and a non-zero status.
int run_export(const Options& options);

}  // namespace hourloom::cli
