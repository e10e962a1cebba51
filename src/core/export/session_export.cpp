/*
 * Streams the sessions of a range of local days as CSV or JSON. export_sessions loads applications
 * and projects into memory, then steps through the session query, and each row becomes an
 * ExportRecord that RecordWriter writes at once, so the sessions are never all held in memory. All
 * database reads share one transaction.
 */
#include "core/export/session_export.hpp"

#include <array>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "core/stats/app_index.hpp"
#include "core/stats/day_summary.hpp"
#include "core/stats/local_time.hpp"
#include "core/storage/projects.hpp"
#include "core/storage/sessions.hpp"

namespace hourloom {

namespace {

// The project comes last, after the fields readers had before, so they keep working.
constexpr std::array<const char*, 9> kFields = {"name",  "category", "executablePath", "startLocal", "endLocal",
                                                "startMs", "endMs",  "seconds",        "project"};

// The window query's sessions (see kSessionsInWindow) with their project.
constexpr const char* kSessionsWithProject =
    "SELECT application_id, MAX(started_at, ?1), MIN(ended_at, ?2), project_id FROM activity_sessions "
    "WHERE started_at >= ?3 AND started_at < ?2 AND ended_at > ?1 ORDER BY started_at";

// Owns no text: the views and the project pointer refer to the application index, the project map
// or constants, which must outlive the record.
struct ExportRecord {
  std::string_view name;
  std::string_view category;
  std::string_view executable_path;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  const std::string* project = nullptr;  // none: no project
};

// A session whose application is not in the index is still exported, under the fallback name and
// category and with an empty path, so its time is not lost.
ExportRecord record_of(const ClippedSession& session, const AppIndex& apps, const std::string* project) {
  const ApplicationRow* row = apps.find(session.application_id);
  if (row == nullptr) return {kUnknownAppName, kUnknownAppCategory, "", session.start_ms, session.end_ms, project};
  return {row->display_name, row->category, row->executable_path, session.start_ms, session.end_ms, project};
}

// Quoted only when it has to be, so plain values read the same in any CSV reader.
void append_csv_field(std::string& line, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    line += field;
    return;
  }
  line += '"';
  for (const char c : field) {
    // A quote inside a quoted field is doubled: 5" disk is written as "5"" disk".
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

// Call begin once, add for each record, then finish once. The stream is borrowed and must outlive
// the writer, which does not check it for errors; export_sessions does that at the end.
class RecordWriter {
 public:
  RecordWriter(ExportFormat format, std::ostream& out) : format_(format), out_(&out) {}

  void begin() {
    // JSON's opening bracket waits for the first record, so that finish can write a plain [] when
    // there was none.
    if (format_ == ExportFormat::json) return;
    std::string line;
    for (const char* field : kFields) {
      if (!line.empty()) line += ',';
      line += field;
    }
    *out_ << line << "\r\n";
  }

  void add(const ExportRecord& record) {
    // Whole seconds, cut off: 1,999 ms gives 1, so added-up seconds can fall short of the added-up
    // milliseconds.
    const std::int64_t seconds = (record.end_ms - record.start_ms) / 1000;
    if (format_ == ExportFormat::csv) {
      std::string line;
      for (const std::string_view text : {record.name, record.category, record.executable_path}) {
        append_csv_field(line, text);
        line += ',';
      }
      // Times and numbers hold no comma, quote or line break, so they skip append_csv_field. The
      // last comma stays even without a project, which keeps nine fields on every line.
      line += format_local_iso(record.start_ms) + ',' + format_local_iso(record.end_ms) + ',' +
              std::to_string(record.start_ms) + ',' + std::to_string(record.end_ms) + ',' + std::to_string(seconds) + ',';
      if (record.project != nullptr) append_csv_field(line, *record.project);
      *out_ << line << "\r\n";
      return;
    }
    // ordered_json keeps insertion order, so the keys appear as in kFields; the indexes below must
    // follow any change to that array. Invalid UTF-8 is replaced when dumping, where the default
    // handler would throw.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object[kFields[0]] = record.name;
    object[kFields[1]] = record.category;
    object[kFields[2]] = record.executable_path;
    object[kFields[3]] = format_local_iso(record.start_ms);
    object[kFields[4]] = format_local_iso(record.end_ms);
    object[kFields[5]] = record.start_ms;
    object[kFields[6]] = record.end_ms;
    object[kFields[7]] = seconds;
    object[kFields[8]] = record.project != nullptr ? nlohmann::ordered_json(*record.project) : nlohmann::ordered_json(nullptr);
    *out_ << (records_ == 0 ? "[\n  " : ",\n  ")
          << object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // Counted for JSON only: zero makes the next record open the array, anything else puts a comma
    // before it.
    ++records_;
  }

  void finish() {
    if (format_ == ExportFormat::json) *out_ << (records_ == 0 ? "[]\n" : "\n]\n");
    // Pushes buffered output out now, so that a failed write shows in the stream state before
    // export_sessions tests it.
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

// Makes the same writer calls as an export without rows, so the two outputs cannot drift apart.
void write_empty_export(ExportFormat format, std::ostream& out) {
  RecordWriter writer(format, out);
  writer.begin();
  writer.finish();
}

Result<void> export_sessions(Connection& db, std::chrono::year_month_day first, std::chrono::year_month_day last,
                             ExportFormat format, std::ostream& out) {
  if (!first.ok() || !last.ok() || last < first) return fail("invalid day range");
  const std::int64_t from = local_midnight_ms(first);
  // The end is exclusive: the midnight after the last day. Adding a calendar day instead of 24
  // hours keeps days of 23 or 25 hours whole when the clocks change.
  const std::int64_t to = local_midnight_ms(std::chrono::sys_days{last} + std::chrono::days{1});

  // The registry read starts the snapshot that the session query then shares.
  auto transaction = sqlite::Transaction::begin(db);
  if (!transaction) return pass_on(transaction);
  auto apps = load_app_index(db);
  if (!apps) return pass_on(apps);

  auto projects = list_projects(db);
  if (!projects) return pass_on(projects);
  std::map<std::int64_t, std::string> project_names;
  // The names are moved into the map, so only the map may be used for them from here on.
  for (auto& project : *projects) project_names.emplace(project.id, std::move(project.name));
  // A session that began before from can still reach into the range, so from itself would be too
  // late as the query's lower limit on started_at.
  auto lowest = earliest_start_across(db, from);
  if (!lowest) return pass_on(lowest);
  auto sessions = db.prepare(kSessionsWithProject);
  if (!sessions) return pass_on(sessions);
  // The query clips to the range: with from 1000 and to 5000, a session from 400 to 1700 comes
  // back as 1000 to 1700.
  sessions->bind(1, from).bind(2, to).bind(3, *lowest);

  RecordWriter writer(format, out);
  writer.begin();
  while (true) {
    auto row = sessions->step();
    if (!row) return pass_on(row);
    if (!*row) break;
    const ClippedSession session{sessions->column_int64(0), sessions->column_int64(1), sessions->column_int64(2)};
    const std::string* project = nullptr;
    if (!sessions->column_is_null(3)) {
      // A project id that is not in the map is exported like a session without a project. The
      // pointer stays valid because the map no longer changes.
      const auto found = project_names.find(sessions->column_int64(3));
      if (found != project_names.end()) project = &found->second;
    }
    writer.add(record_of(session, *apps, project));
  }
  writer.finish();
  if (auto ended = transaction->commit(); !ended) return ended;
  // Stream errors stick, so this one test catches a write that failed at any record.
  if (!out) return fail("cannot write the export");
  return {};
}

}  // namespace hourloom
