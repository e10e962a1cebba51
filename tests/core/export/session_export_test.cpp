/*
 * Exports recorded sessions as CSV and JSON and checks that both carry the same records, clipped
 * to whole local days. `exported_rows` is the usual path: it writes both formats, reads each back
 * into rows of strings with a parser independent of the exporter, compares them and returns the
 * CSV rows. Expected times depend on the fixed Berlin zone set up by the included header. The last
 * test changes the database from a second connection in the middle of an export to show that one
 * export sees one state.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "../berlin_time_zone.hpp"
#include "../stats/stats_test_support.hpp"
#include "core/export/session_export.hpp"

#include "core/storage/projects.hpp"
#include "headless/temp_dir.hpp"

namespace hourloom {
namespace {

using namespace stats_test;
using std::chrono::day;
using std::chrono::month;
using std::chrono::year;
using std::chrono::year_month_day;
using Rows = std::vector<std::vector<std::string>>;

// A strict RFC 4180 reader: every record ends with CRLF, a field is either plain
// (no comma, quote, CR or LF) or quoted with inner quotes doubled. Anything else is
// a malformed file and gives nothing.
std::optional<Rows> read_csv(std::string_view text) {
  // Empty text gives zero rows, not a malformed result; the caller checks for the missing header.
  Rows rows;
  std::vector<std::string> row;
  std::size_t i = 0;
  while (i < text.size()) {
    std::string field;
    if (text[i] == '"') {
      for (++i;; ++i) {
        if (i >= text.size()) return std::nullopt;
        if (text[i] == '"') {
          // A doubled quote stands for one quote character. The extra step skips its second half,
          // and the loop's own step then moves on.
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            ++i;
          } else {
            // `break` skips the loop's step, so the closing quote has to be passed here. What
            // follows must be a comma or CRLF, or the record is rejected below.
            ++i;
            break;
          }
        } else {
          field += text[i];
        }
      }
    } else {
      for (; i < text.size() && text[i] != ',' && text[i] != '\r'; ++i) {
        // A quote or line feed in a plain field means the exporter failed to quote it. A lone CR
        // ends the loop instead and is rejected by the CRLF check.
        if (text[i] == '"' || text[i] == '\n') return std::nullopt;
        field += text[i];
      }
    }
    row.push_back(std::move(field));
    if (i < text.size() && text[i] == ',') {
      ++i;
    } else if (text.substr(i, 2) == "\r\n") {
      i += 2;
      rows.push_back(std::move(row));
      // A moved-from vector has an unspecified content, and the check after the loop relies on
      // `row` being empty once a record is complete.
      row.clear();
    } else {
      return std::nullopt;
    }
  }
  // Fields left over mean that the text ended just after a comma, without the CRLF that closes a
  // record.
  if (!row.empty()) return std::nullopt;
  return rows;
}

// The order matters beyond the CSV header: `rows_of_json` uses these names as keys and their
// positions to decide each value's type.
const std::vector<std::string> kHeader = {"name",    "category", "executablePath", "startLocal", "endLocal",
                                          "startMs", "endMs",    "seconds",        "project"};

std::vector<std::string> row_of(const std::string& name, const std::string& category, const std::string& path,
                                const std::string& start_local, const std::string& end_local, std::int64_t start,
                                std::int64_t end, std::int64_t seconds, const std::string& project = "") {
  return {name, category, path, start_local, end_local, std::to_string(start), std::to_string(end),
          std::to_string(seconds), project};
}

// The JSON export turned into the same rows as the CSV one, checking its value types on the way.
Rows rows_of_json(const std::string& text) {
  const auto array = nlohmann::json::parse(text);
  Rows rows;
  for (const auto& object : array) {
    std::vector<std::string> row;
    // Together with the lookup of every name below, the equal count rules out extra keys.
    EXPECT_EQ(object.size(), kHeader.size());
    for (std::size_t k = 0; k < kHeader.size(); ++k) {
      const auto& value = object.at(kHeader[k]);
      // Tested before the position, because the project comes last and would otherwise be taken
      // for an integer. Null becomes an empty string, which is how CSV shows a session without a
      // project.
      if (kHeader[k] == "project") {
        EXPECT_TRUE(value.is_null() || value.is_string()) << kHeader[k];
        row.push_back(value.is_null() ? std::string() : value.get<std::string>());
      } else if (k < 5) {
        EXPECT_TRUE(value.is_string()) << kHeader[k];
        row.push_back(value.get<std::string>());
      } else {
        EXPECT_TRUE(value.is_number_integer()) << kHeader[k];
        row.push_back(std::to_string(value.get<std::int64_t>()));
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

class SessionExport : public ::testing::Test {
 protected:
  std::string exported(year_month_day first, year_month_day last, ExportFormat format) {
    std::ostringstream out;
    auto done = export_sessions(db_, first, last, format, out);
    // A failed export is reported but does not stop the test, so the caller still gets whatever
    // was written.
    EXPECT_TRUE(done.has_value()) << (done ? "" : done.error().message);
    return out.str();
  }

  // Both formats, checked to carry the same records; the CSV rows without their header.
  Rows exported_rows(year_month_day first, year_month_day last) {
    const std::string csv = exported(first, last, ExportFormat::csv);
    auto rows = read_csv(csv);
    if (!rows) {
      ADD_FAILURE() << "not RFC 4180: " << csv;
      return {};
    }
    EXPECT_FALSE(rows->empty());
    if (rows->empty()) return {};
    EXPECT_EQ(rows->front(), kHeader);
    // The header goes before the comparison, because the JSON export has no record that
    // corresponds to it.
    rows->erase(rows->begin());
    EXPECT_EQ(rows_of_json(exported(first, last, ExportFormat::json)), *rows);
    return *rows;
  }

  std::int64_t app(const std::string& name, const std::string& category, const std::string& path) {
    // The key is derived from the path, so each application in a test needs a path of its own.
    auto id = insert_application(db_, "key:" + path, name, path, category, 0);
    // ASSERT macros cannot be used in a function that returns a value; throwing ends the test
    // instead.
    if (!id) throw std::runtime_error(id.error().message);
    return *id;
  }

  // Declared before the connection, so the directory exists when the database is opened and is
  // removed only after the connection has closed.
  testing::TempDir tmp_;
  Connection db_ = open_or_die(tmp_.path());
};

TEST_F(SessionExport, ClipsSessionsToTheLocalDaysAndKeepsAwkwardNamesIntact) {
  // Holds everything that forces quoting: quotes, commas, a CRLF pair and a lone line feed.
  const std::string odd_name = "Say \"Hi\", World\r\nsecond line\nthird, \"quoted\"";
  const std::int64_t editor = app("Editor", "Development", "C:\\Apps\\editor.exe");
  const std::int64_t odd = app(odd_name, "Other", "C:\\Odd, Apps\\say \"hi\".exe");
  const std::int64_t notes = app("Notes\nfor later", "Productivity", "C:\\Apps\\notes\r.exe");  // a break alone
  const std::int64_t first = midnight(2026, 1, 14);
  const std::int64_t after = midnight(2026, 1, 16);
  // Confirms that no clock change falls into these two days, which the fixed hour offsets below
  // rely on.
  ASSERT_EQ(after - first, 48 * kHour);

  add_session(db_, editor, first - 2 * kHour, after + 2 * kHour);  // across the whole range
  add_session(db_, editor, first - 30 * kMinute, first + 30 * kMinute);
  add_session(db_, odd, first + 9 * kHour + 250, first + 9 * kHour + 1999);
  add_session(db_, notes, first + 20 * kHour, first + 21 * kHour);
  ASSERT_TRUE(insert_session(db_, odd, first + 34 * kHour).has_value());  // just opened: start = end
  // Runs ten minutes past the end of the range, so only its first 60 seconds may be exported.
  add_session(db_, editor, after - kMinute, after + 10 * kMinute);
  // Outside: before, ending exactly at the first midnight, starting exactly at the last.
  add_session(db_, editor, first - 14 * kHour, first - 13 * kHour);
  add_session(db_, odd, first - kHour, first);
  add_session(db_, odd, after, after + kHour);

  // Rows come in order of start. Seconds are taken from the clipped times and rounded down: 1999 -
  // 250 = 1749 ms gives 1. The session that was just opened keeps its row with 0 seconds.
  const Rows expected = {
      row_of("Editor", "Development", "C:\\Apps\\editor.exe", "2026-01-14T00:00:00.000+01:00",
             "2026-01-16T00:00:00.000+01:00", first, after, 172800),
      row_of("Editor", "Development", "C:\\Apps\\editor.exe", "2026-01-14T00:00:00.000+01:00",
             "2026-01-14T00:30:00.000+01:00", first, first + 30 * kMinute, 1800),
      row_of(odd_name, "Other", "C:\\Odd, Apps\\say \"hi\".exe", "2026-01-14T09:00:00.250+01:00",
             "2026-01-14T09:00:01.999+01:00", first + 9 * kHour + 250, first + 9 * kHour + 1999, 1),
      row_of("Notes\nfor later", "Productivity", "C:\\Apps\\notes\r.exe", "2026-01-14T20:00:00.000+01:00",
             "2026-01-14T21:00:00.000+01:00", first + 20 * kHour, first + 21 * kHour, 3600),
      row_of(odd_name, "Other", "C:\\Odd, Apps\\say \"hi\".exe", "2026-01-15T10:00:00.000+01:00",
             "2026-01-15T10:00:00.000+01:00", first + 34 * kHour, first + 34 * kHour, 0),
      row_of("Editor", "Development", "C:\\Apps\\editor.exe", "2026-01-15T23:59:00.000+01:00",
             "2026-01-16T00:00:00.000+01:00", after - kMinute, after, 60),
  };
  EXPECT_EQ(exported_rows(year{2026} / month{1} / day{14}, year{2026} / month{1} / day{15}), expected);
}

TEST_F(SessionExport, DaylightSavingDaysLastTwentyThreeAndTwentyFiveHours) {
  const std::int64_t editor = app("Editor", "Development", "/usr/bin/editor");
  const std::int64_t march = 1774738800000;    // 2026-03-29T00:00+01:00
  const std::int64_t october = 1792879200000;  // 2026-10-25T00:00+02:00
  add_session(db_, editor, march - kHour, march + 30 * kHour);
  // One hour passes although the local clock moves by two: 90 minutes after midnight is
  // 01:30+01:00, and 150 minutes after it is 03:30+02:00, since 02:00 jumps to 03:00.
  add_session(db_, editor, march + 90 * kMinute, march + 150 * kMinute);  // 01:30 winter to 03:30 summer time
  add_session(db_, editor, october - kHour, october + 30 * kHour);
  // Both ends read 02:30 and only the offset tells them apart, +02:00 before the clock goes back
  // and +01:00 after.
  add_session(db_, editor, october + 150 * kMinute, october + 210 * kMinute);  // 02:30 twice

  const auto seconds_and_times = [](const Rows& rows) {
    std::vector<std::vector<std::string>> picked;
    // Keeps the local start, the local end and the seconds, the columns in which a clock change
    // shows.
    for (const auto& row : rows) picked.push_back({row[3], row[4], row[7]});
    return picked;
  };
  const Rows march_day = exported_rows(year{2026} / month{3} / day{29}, year{2026} / month{3} / day{29});
  // The long session is cut to the whole day, which lasts 23 hours: 23 * 3600 = 82800. The October
  // day below lasts 25 hours, 90000 seconds.
  EXPECT_EQ(seconds_and_times(march_day),
            (Rows{{"2026-03-29T00:00:00.000+01:00", "2026-03-30T00:00:00.000+02:00", "82800"},
                  {"2026-03-29T01:30:00.000+01:00", "2026-03-29T03:30:00.000+02:00", "3600"}}));
  const Rows october_day = exported_rows(year{2026} / month{10} / day{25}, year{2026} / month{10} / day{25});
  EXPECT_EQ(seconds_and_times(october_day),
            (Rows{{"2026-10-25T00:00:00.000+02:00", "2026-10-26T00:00:00.000+01:00", "90000"},
                  {"2026-10-25T02:30:00.000+02:00", "2026-10-25T02:30:00.000+01:00", "3600"}}));

  // A longer range keeps one record per session, each with the offset of its own instant.
  const Rows season = exported_rows(year{2026} / month{3} / day{29}, year{2026} / month{10} / day{25});
  ASSERT_EQ(season.size(), 4u);
  EXPECT_EQ(season[0][3], "2026-03-29T00:00:00.000+01:00");
  // 30 hours after the March midnight is 06:00 in winter time, hence 07:00+02:00. The range goes
  // on after that day, so this end is not clipped.
  EXPECT_EQ(season[0][4], "2026-03-30T07:00:00.000+02:00");
  EXPECT_EQ(season[2][3], "2026-10-24T23:00:00.000+02:00");
  EXPECT_EQ(season[2][4], "2026-10-26T00:00:00.000+01:00");
}

TEST_F(SessionExport, TheLastColumnNamesEachSessionsProject) {
  const std::int64_t editor = app("Editor", "Development", "/usr/bin/editor");
  const std::int64_t first = midnight(2026, 5, 4);
  add_session(db_, editor, first + 9 * kHour, first + 10 * kHour);
  add_session(db_, editor, first + 11 * kHour, first + 12 * kHour);
  const auto client = create_project(db_, "Client \"North\", Ltd", "#123456", 0);
  ASSERT_TRUE(client.has_value());
  // The range matches the second session exactly, so the first must keep an empty project. The
  // name's quotes and comma also test quoting in the last column.
  ASSERT_TRUE(assign_project(db_, first + 11 * kHour, first + 12 * kHour, *client));
  const year_month_day may4 = year{2026} / month{5} / day{4};
  const Rows rows = exported_rows(may4, may4);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].back(), "");
  EXPECT_EQ(rows[1].back(), "Client \"North\", Ltd");
}

TEST_F(SessionExport, NothingRecordedGivesTheHeaderOrAnEmptyArray) {
  EXPECT_EQ(exported(year{2026} / month{1} / day{1}, year{2026} / month{12} / day{31}, ExportFormat::csv),
            "name,category,executablePath,startLocal,endLocal,startMs,endMs,seconds,project\r\n");
  EXPECT_EQ(exported(year{2026} / month{1} / day{1}, year{2026} / month{12} / day{31}, ExportFormat::json), "[]\n");
  std::ostringstream empty;
  write_empty_export(ExportFormat::json, empty);
  EXPECT_EQ(empty.str(), "[]\n");

  std::ostringstream out;
  // A range whose end lies before its start must fail before anything is written, even the header.
  EXPECT_FALSE(export_sessions(db_, year{2026} / month{1} / day{2}, year{2026} / month{1} / day{1}, ExportFormat::csv, out));
  EXPECT_EQ(out.str(), "");
}

// Calls `act` once, when the connection first runs a statement on the sessions table.
class BeforeSessionQuery {
 public:
  BeforeSessionQuery(Connection& db, std::function<void()> act) : db_(db), act_(std::move(act)) {
    // SQLite keeps the bare `this` pointer as context, so the hook must stay in place until its
    // destructor removes it, and the connection must outlive the hook.
    sqlite3_trace_v2(db_.handle(), SQLITE_TRACE_STMT, &BeforeSessionQuery::on_statement, this);
  }
  // An empty event mask with a null callback switches tracing off, so SQLite cannot call into a
  // destroyed object.
  ~BeforeSessionQuery() { sqlite3_trace_v2(db_.handle(), 0, nullptr, nullptr); }

 private:
  // For this event SQLite passes the context second and the statement's SQL text last.
  static int on_statement(unsigned, void* self, void*, void* sql) {
    auto* me = static_cast<BeforeSessionQuery*>(self);
    if (me->act_ && std::string_view(static_cast<const char*>(sql)).find("activity_sessions") != std::string_view::npos) {
      // The action is taken out before it is called, so later statements on the sessions table
      // find nothing left to run.
      std::exchange(me->act_, nullptr)();
    }
    return 0;
  }

  Connection& db_;
  std::function<void()> act_;
};

TEST_F(SessionExport, ATrackerWritingMeanwhileCannotTearTheExport) {
  const std::int64_t editor = app("Editor", "Development", "/usr/bin/editor");
  const std::int64_t first = midnight(2026, 5, 4);
  add_session(db_, editor, first + 9 * kHour, first + 10 * kHour);
  add_session(db_, editor, first + 11 * kHour, first + 12 * kHour);
  const year_month_day may4 = year{2026} / month{5} / day{4};
  // The reference is taken before the second connection writes anything.
  const std::string before = exported(may4, may4, ExportFormat::csv);

  // Another connection, as the running program would be: it registers an application
  // and records its session, and deletes a recorded one, after the registry was read
  // and before the sessions are.
  Connection tracker = open_or_die(tmp_.path());
  std::string during;
  {
    // The action runs inside the export below, at the moment its query on the sessions starts. Its
    // writes are done before any session row is read.
    BeforeSessionQuery hook(db_, [&] {
      const std::int64_t browser = *insert_application(tracker, "key:browser", "Browser", "/usr/bin/browser", "Browsing", 0);
      add_session(tracker, browser, first + 13 * kHour, first + 14 * kHour);
      const std::string remove = "DELETE FROM activity_sessions WHERE started_at = " + std::to_string(first + 9 * kHour);
      ASSERT_TRUE(tracker.execute_batch(remove.c_str()).has_value());
    });
    during = exported(may4, may4, ExportFormat::csv);
  }
  // This can hold only if the registry and the sessions are read from one snapshot. Otherwise the
  // deleted session would be gone, or a browser session would turn up whose application the export
  // never read.
  EXPECT_EQ(during, before);
  const auto after = read_csv(exported(may4, may4, ExportFormat::csv));
  ASSERT_TRUE(after.has_value());
  // The header and two sessions: one of the original two was deleted and the browser's was added.
  // It also proves that the writes did happen.
  ASSERT_EQ(after->size(), 3u);
  EXPECT_EQ(after->back()[0], "Browser");
}

}  // namespace
}  // namespace hourloom
