/*
 * Checks the export verb's operands, then writes the chosen days' sessions to a file or to
 * standard output. All operands are parsed before the database or the output is touched, so a
 * mistyped call leaves both alone. Both destinations share one writer callback, and errors travel
 * back as results until the verb turns them into a status: 2 for bad arguments, 1 for a failed
 * export.
 */
#include "export_verb.hpp"

#include <iostream>

#include "core/export/export_file.hpp"
#include "core/stats/local_time.hpp"
#include "core/storage/database.hpp"
#include "core/utf8_path.hpp"

namespace hourloom::cli {

namespace {

constexpr int kBadArguments = 2;
constexpr int kFailed = 1;

int report(int status, const std::string& message) {
  std::cerr << "hourloom-cli: export: " << message << "\n";
  return status;
}

// A data directory without a database has recorded nothing; the export does not create one.
[[nodiscard]] Result<void> export_from(const std::filesystem::path& data_dir, const ExportOptions& options, std::ostream& out) {
  std::error_code ignored;
  if (!std::filesystem::exists(data_dir / kDatabaseFileName, ignored)) {
    write_empty_export(options.format, out);
    return {};
  }
  // Opened after the existence check, because a missing database has to end as an empty export.
  auto db = open_database(data_dir);
  if (!db) return fail("cannot open the database: " + db.error().message);
  return export_sessions(*db, options.first, options.last, options.format, out);
}

}  // namespace

Result<ExportOptions> parse_export_options(const std::vector<std::string>& operands) {
  std::optional<std::string> format;
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::string> output;
  // Operands are taken as flag and value pairs, so a value that looks like a flag is still a
  // value: in `--output --to` the file name is "--to".
  for (std::size_t i = 0; i < operands.size(); i += 2) {
    const std::string& flag = operands[i];
    // Points at the variable the flag fills; null marks a word that is no known flag.
    std::optional<std::string>* slot = flag == "--format" ? &format
                                       : flag == "--from" ? &from
                                       : flag == "--to"   ? &to
                                       : flag == "--output" ? &output
                                                            : nullptr;
    if (slot == nullptr) return fail((flag.starts_with("-") ? "unknown option " : "unexpected operand ") + flag);
    if (slot->has_value()) return fail(flag + " given twice");
    if (i + 1 >= operands.size()) return fail(flag + " needs a value");
    *slot = operands[i + 1];
  }
  if (!format) return fail("missing --format csv|json");
  if (!from) return fail("missing --from YYYY-MM-DD");
  if (!to) return fail("missing --to YYYY-MM-DD");

  ExportOptions options;
  const auto parsed_format = parse_export_format(*format);
  if (!parsed_format) return fail("unknown format " + *format + " (csv or json)");
  options.format = *parsed_format;
  const auto first = parse_iso_date(*from);
  if (!first) return fail("--from " + *from + " is not a calendar date YYYY-MM-DD");
  const auto last = parse_iso_date(*to);
  if (!last) return fail("--to " + *to + " is not a calendar date YYYY-MM-DD");
  // Equal dates pass and ask for a single day.
  if (*last < *first) return fail("--from " + *from + " is after --to " + *to);
  options.first = *first;
  options.last = *last;
  // "-" leaves the output absent, which means standard output.
  if (output && *output != "-") {
    if (output->empty()) return fail("--output needs a file name");
    options.output = path_from_utf8(*output);
  }
  return options;
}

int run_export(const Options& options) {
  const auto parsed = parse_export_options(options.operands);
  if (!parsed) return report(kBadArguments, parsed.error().message);
  const auto write = [&](std::ostream& out) { return export_from(options.data_dir, *parsed, out); };
  if (parsed->output) {
    // The file is written through `write_replacing`, which runs the callback with the stream to
    // fill.
    if (auto written = write_replacing(*parsed->output, write); !written) return report(kFailed, written.error().message);
    return 0;
  }
  auto written = write(std::cout);
  // Output may still sit in the buffer after a successful write, so the flush is what brings a
  // full disk or a closed pipe to light.
  if (written && !std::cout.flush()) written = fail("cannot write to standard output");
  if (!written) return report(kFailed, written.error().message);
  return 0;
}

}  // namespace hourloom::cli
