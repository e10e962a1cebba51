#include "core/export/session_export.hpp"

#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "core/stats/app_index.hpp"
#include "core/stats/day_summary.hpp"
#include "core/stats/local_time.hpp"
#include "core/storage/sessions.hpp"

namespace hourloom {

namespace {

constexpr std::array<const char*, 8> kFields = {"name",    "category", "executablePath", "startLocal",
                                                "endLocal", "startMs",  "endMs",          "seconds"};

struct ExportRecord {
  std::string_view name;
  std::string_view category;
  std::string_view executable_path;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
};

ExportRecord record_of(const ClippedSession& session, const AppIndex& apps) {
  const ApplicationRow* row = apps.find(session.application_id);
  if (row == nullptr) return {kUnknownAppName, kUnknownAppCategory, "", session.start_ms, session.end_ms};
  return {row->display_name, row->category, row->executable_path, session.start_ms, session.end_ms};
}

// Quoted only when it has to be, so plain values read the same in any CSV reader.
void append_csv_field(std::string& line, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    line += field;
    return;
  }
  line += '"';
  for (const char c : field) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

class RecordWriter {
 public:
  RecordWriter(ExportFormat format, std::ostream& out) : format_(format), out_(&out) {}

  void begin() {
    if (format_ == ExportFormat::json) return;
    std::string line;
    for (const char* field : kFields) {
      if (!line.empty()) line += ',';
      line += field;
    }
    *out_ << line << "\r\n";
  }

  void add(const ExportRecord& record) {
    const std::int64_t seconds = (record.end_ms - record.start_ms) / 1000;
    if (format_ == ExportFormat::csv) {
      std::string line;
      for (const std::string_view text : {record.name, record.category, record.executable_path}) {
        append_csv_field(line, text);
        line += ',';
      }
      line += format_local_iso(record.start_ms) + ',' + format_local_iso(record.end_ms) + ',' +
              std::to_string(record.start_ms) + ',' + std::to_string(record.end_ms) + ',' + std::to_string(seconds);
      *out_ << line << "\r\n";
      return;
    }
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object[kFields[0]] = record.name;
    object[kFields[1]] = record.category;
    object[kFields[2]] = record.executable_path;
    object[kFields[3]] = format_local_iso(record.start_ms);
    object[kFields[4]] = format_local_iso(record.end_ms);
    object[kFields[5]] = record.start_ms;
    object[kFields[6]] = record.end_ms;
    object[kFields[7]] = seconds;
    *out_ << (records_ == 0 ? "[\n  " : ",\n  ")
          << object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    ++records_;
  }

  void finish() {
    if (format_ == ExportFormat::json) *out_ << (records_ == 0 ? "[]\n" : "\n]\n");
    out_->flush();
  }

 private:
  ExportFormat format_;
  std::ostream* out_;
  std::size_t records_ = 0;
};

}  // namespace

std::optional<ExportFormat> parse_export_format(std::string_view name) {
  if (name == "csv") return ExportFormat::csv;
  if (name == "json") return ExportFormat::json;
  return std::nullopt;
}

void write_empty_export(ExportFormat format, std::ostream& out) {
  RecordWriter writer(format, out);
  writer.begin();
  writer.finish();
}

Result<void> export_sessions(Connection& db, std::chrono::year_month_day first, std::chrono::year_month_day last,
                             ExportFormat format, std::ostream& out) {
  if (!first.ok() || !last.ok() || last < first) return fail("invalid day range");
  const std::int64_t from = local_midnight_ms(first);
  const std::int64_t to = local_midnight_ms(std::chrono::sys_days{last} + std::chrono::days{1});

  // The registry read starts the snapshot that the session query then shares.
  auto transaction = sqlite::Transaction::begin(db);
  if (!transaction) return pass_on(transaction);
  auto apps = load_app_index(db);
  if (!apps) return pass_on(apps);

  RecordWriter writer(format, out);
  writer.begin();
  auto done = for_each_session_in_window(
      db, from, to, [&](const ClippedSession& session) { writer.add(record_of(session, *apps)); });
  if (!done) return done;
  writer.finish();
  if (auto ended = transaction->commit(); !ended) return ended;
  if (!out) return fail("cannot write the export");
  return {};
}

}  // namespace hourloom
