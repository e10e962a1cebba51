/*
 * Runs the real command-line program as a child process and checks its exit status, its output and
 * the files it leaves. A test creates its own temporary folder, passes a command line to cli or
 * cli_in, and gets a CliRun with both output streams split into lines. State passes between runs
 * through the data folder inside that temporary folder, so the order of runs within a test
 * matters. Some tests also open the database directly, to prepare records or to see what a run
 * stored. In the sync test, two data folders under one temporary folder act as two computers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../core/berlin_time_zone.hpp"
#include "core/storage/applications.hpp"
#include "core/storage/database.hpp"
#include "core/storage/sessions.hpp"
#include "headless/temp_dir.hpp"
#include "support/child_process.hpp"

namespace hourloom {
namespace {

using nlohmann::json;

struct CliRun {
  // Also -1 when a signal ended the program, because ChildProcess::wait reports that case so.
  int status = -1;
  std::vector<std::string> lines;   // standard output
  std::vector<std::string> errors;  // standard error
};

// Drops the newline but keeps a carriage return before it, which is why the CSV expectations below
// end in \r. Empty input gives no lines, and a final newline adds no empty line.
std::vector<std::string> lines_of(std::istream& in) {
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Keeps a path with spaces as one argument; split_arguments takes the quotes off again.
std::string quote(const std::string& text) { return "'" + text + "'"; }

// Splits a command line at spaces; text in single quotes stays one argument, as
// in a shell (the tests' own arguments hold no quote characters to escape).
std::vector<std::string> split_arguments(const std::string& line) {
  std::vector<std::string> args;
  std::string current;
  bool quoted = false;
  // Tells an empty argument from no argument: in "a '' b" the quotes set it while current stays
  // empty, so the result is "a", "" and "b". A run of several spaces leaves it false and adds
  // nothing.
  bool started = false;
  for (const char c : line) {
    // A quote only switches the mode and does not end the argument, so quoted and unquoted text
    // that touch are joined. Double quotes are ordinary characters, which lets JSON pass through
    // unchanged.
    if (c == '\'') {
      quoted = !quoted;
      started = true;
    } else if (c == ' ' && !quoted) {
      if (started) args.push_back(current);
      current.clear();
      started = false;
    } else {
      current += c;
      started = true;
    }
  }
  // The last argument has no space after it to push it.
  if (started) args.push_back(current);
  return args;
}

// Runs the real executable with `input` on its standard input; the tests run
// in one fixed time zone, which the program inherits.
CliRun cli_in(const testing::TempDir& tmp, const std::string& data, const std::string& arguments,
              const std::string& input = "") {
  // Each run truncates this one file, so errors holds the messages of the latest run only. It lies
  // outside the output folders that the tests compare with tree_of.
  const auto error_file = tmp.path() / "stderr.txt";
  std::vector<std::string> args = {"--data-dir", (tmp.path() / data).string()};
  for (std::string& arg : split_arguments(arguments)) args.push_back(std::move(arg));
  CliRun run;
  std::string output;
  {
    // The order matters: the program sees the end of its input only after close_input, and its
    // output is read to the end before wait. Waiting first could hang, since a program blocked on
    // a full output pipe never exits.
    tools_test::ChildProcess child(HOURLOOM_CLI, args, error_file);
    // The program reads its input before it writes much, and the tests' inputs are small.
    child.write_all(input);
    child.close_input();
    char buffer[4096];
    for (std::size_t n; (n = child.read_some(buffer, sizeof buffer)) > 0;) output.append(buffer, n);
    run.status = child.wait();
  }
  std::istringstream lines(output);
  run.lines = lines_of(lines);
  // Read only after the program has ended, so that the file is complete.
  std::ifstream errors(error_file);
  run.errors = lines_of(errors);
  return run;
}

// The single-computer case: runs with the same tmp share the folder "data" and so see what earlier
// runs stored.
CliRun cli(const testing::TempDir& tmp, const std::string& arguments, const std::string& input = "") {
  return cli_in(tmp, "data", arguments, input);
}

// Gives each session as {application id, start, end, seconds}, with times in milliseconds. Sorting
// by id makes the order stable, so a test can compare the whole table at once.
std::vector<std::vector<std::int64_t>> stored_sessions(const testing::TempDir& tmp) {
  auto db = open_database(tmp.path() / "data");
  auto statement = db->prepare("SELECT application_id, started_at, ended_at, duration_seconds FROM activity_sessions ORDER BY id");
  std::vector<std::vector<std::int64_t>> rows;
  while (statement->step().value()) {
    rows.push_back({statement->column_int64(0), statement->column_int64(1), statement->column_int64(2),
                    statement->column_int64(3)});
  }
  return rows;
}

// Feeds scripted times to the program, so the durations do not depend on the real clock. The ticks
// cover an unchanged application, a switch, no application, a protected one and the final quit.
TEST(HourloomCli, SimulateRunsTicksAndCommandsAndClosesAtTheEnd) {
  testing::TempDir tmp;
  const std::string script = R"({"invoke": "set_tracking_consent", "args": {"consented": true}}
{"now": 1000000, "app": {"path": "/usr/bin/Editor", "name": "Editor"}}
{"now": 1015000, "app": {"path": "/usr/bin/Editor", "name": "Editor"}}
{"now": 1030000, "app": {"path": "/usr/bin/Editor", "name": "Editor"}}
{"now": 1032500, "app": {"path": "/usr/bin/browser", "name": "Browser"}}
{"invoke": "set_theme", "args": {"theme": "Dark"}}
{"now": 1033500, "app": null}
{"now": 1034500, "app": {"protected": true}, "idle": 0}
{"quit": true, "now": 1035000}
)";
  const CliRun run = cli(tmp, "simulate", script);
  ASSERT_EQ(run.status, 0);
  // The second and third Editor ticks print nothing, because a state event appears only when the
  // state changes. The refused theme is reported in its place among the lines, and the run goes on
  // and still ends with status 0.
  const std::vector<std::string> expected = {
      R"({"invoke":"set_tracking_consent","ok":null})",
      R"({"event":"tracker://state","payload":{"status":"active","consented":true,"paused":false,"appName":"Editor","sessionStartMs":1000000}})",
      R"({"event":"tracker://state","payload":{"status":"active","consented":true,"paused":false,"appName":"Browser","sessionStartMs":1032500}})",
      R"({"invoke":"set_theme","error":"invalid theme"})",
      R"({"event":"tracker://state","payload":{"status":"unknown","consented":true,"paused":false,"appName":null,"sessionStartMs":null}})",
      R"({"event":"tracker://state","payload":{"status":"active","consented":true,"paused":false,"appName":"Protected application","sessionStartMs":1034500}})",
      R"({"event":"tracker://state","payload":{"status":"active","consented":true,"paused":false,"appName":null,"sessionStartMs":null}})",
  };
  EXPECT_EQ(run.lines, expected);
  // Seconds are rounded down: 1000000 to 1032500 is 32.5 s and gives 32, and the half second
  // before the quit gives 0 but keeps its row. The gap from 1033500 to 1034500 is the time without
  // an application.
  const std::vector<std::vector<std::int64_t>> rows = {
      {1, 1000000, 1032500, 32}, {2, 1032500, 1033500, 1}, {3, 1034500, 1035000, 0}};
  EXPECT_EQ(stored_sessions(tmp), rows);
}

TEST(HourloomCli, InvokePrintsTheResultOrTheErrorText) {
  testing::TempDir tmp;
  CliRun run = cli(tmp, R"(invoke app_info)");
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.lines, ::testing::ElementsAre(R"({"schemaVersion":2,"version":"0.1.0"})"));
  run = cli(tmp, R"(invoke set_theme '{"theme":"blue"}')");
  EXPECT_EQ(run.status, 1);
  // The error text goes to standard output as a JSON string, so the double quotes belong to the
  // expected line; the exit status is what tells it from a result.
  EXPECT_THAT(run.lines, ::testing::ElementsAre(R"("invalid theme")"));
}

TEST(HourloomCli, BadInputFailsWithoutTouchingTheDatabase) {
  struct Case {
    std::string arguments;
    std::string input;
  };
  // An unknown verb, broken JSON in an argument, a script line without its last closing brace, a
  // time that is not a number, and an option value that is not a number.
  const Case cases[] = {
      {"frobnicate", ""},
      {"invoke set_theme '{not json'", ""},
      {"simulate", "{\"invoke\": \"set_tracking_consent\", \"args\": {\"consented\": true}\n"},
      {"simulate", "{\"now\": \"soon\"}\n"},
      {"seed --days many", ""},
  };
  for (const auto& c : cases) {
    testing::TempDir tmp;
    const CliRun run = cli(tmp, c.arguments, c.input);
    EXPECT_NE(run.status, 0) << c.arguments;
    EXPECT_TRUE(run.lines.empty()) << c.arguments;
    // The database file may or may not exist after a failed run. If it does, its settings table
    // must be empty, so the consent in the broken script line was not stored.
    if (std::filesystem::exists(tmp.path() / "data" / "hourloom.db")) {
      auto db = open_database(tmp.path() / "data");
      auto statement = db->prepare("SELECT count(*) FROM settings");
      ASSERT_TRUE(statement->step().value());
      EXPECT_EQ(statement->column_int64(0), 0) << c.arguments;
    }
  }
}

TEST(HourloomCli, SeedFillsDemoData) {
  testing::TempDir tmp;
  ASSERT_EQ(cli(tmp, "seed --days 3 --seed 7").status, 0);
  EXPECT_FALSE(stored_sessions(tmp).empty());
  const CliRun apps = cli(tmp, "invoke list_apps");
  ASSERT_EQ(apps.status, 0);
  EXPECT_GT(json::parse(apps.lines.at(0)).size(), 3u);
}

// A plain file already has the name of the data folder, so no folder can be created there.
TEST(HourloomCli, MissingDirectoryThatCannotBeCreatedIsAnError) {
  testing::TempDir tmp;
  std::ofstream(tmp.path() / "data") << "a file, not a directory";
  EXPECT_EQ(cli(tmp, "invoke app_info").status, 1);
}

// Binary mode keeps line endings as they are, so a comparison is byte for byte. A file that cannot
// be opened reads as empty text.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Every entry below a folder, with the contents of the files ("/" for a folder).
std::map<std::string, std::string> tree_of(const std::filesystem::path& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // Names are relative to the folder, so expected trees can be written without the temporary
    // path.
    const std::string name = std::filesystem::relative(entry.path(), folder).string();
    tree[name] = entry.is_directory() ? "/" : file_text(entry.path());
  }
  return tree;
}

// The window's export goes through the desktop's save dialog (scripted here) and
// must write byte for byte what the export verb writes; a cancel writes nothing.
TEST(HourloomCli, ExportFromTheWindowWritesTheSameFileAsTheVerb) {
  testing::TempDir tmp;
  ASSERT_EQ(cli(tmp, "seed --days 5 --seed 3").status, 0);
  const auto out = tmp.path() / "out";
  std::filesystem::create_directory(out);
  // Wide enough to take in the seeded days whenever the test runs.
  const std::string range = "--from 2020-01-01 --to 2099-12-31";
  for (const std::string format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    const auto window = out / ("window." + format);
    const auto verb = out / ("verb." + format);
    const json request = {{"id", 1}, {"cmd", "export_sessions"},
                          {"args", {{"from", "2020-01-01"}, {"to", "2099-12-31"}, {"format", format}}}};
    // Each scripted dialog answer must come before the request that uses it. The first export gets
    // null, which is a cancel, and the second gets a real path.
    const std::string input = json({{"save_path", nullptr}}).dump() + "\n" + request.dump() + "\n" +
                              json({{"save_path", window.string()}}).dump() + "\n" + request.dump() + "\n";
    CliRun served = cli(tmp, "serve", input);
    ASSERT_EQ(served.status, 0) << ::testing::PrintToString(served.errors);
    std::vector<json> replies;
    for (const auto& line : served.lines) {
      const json reply = json::parse(line);
      // Lines without an id are not replies and are skipped. Both requests use id 1, so the
      // replies are told apart by their order.
      if (reply.contains("id")) replies.push_back(reply);
    }
    ASSERT_EQ(replies.size(), 2u);
    // A cancel counts as success with a null result, not as an error.
    EXPECT_EQ(replies[0], json({{"id", 1}, {"ok", nullptr}}));
    EXPECT_EQ(replies[1], json({{"id", 1}, {"ok", {{"path", window.string()}}}}));

    ASSERT_EQ(cli(tmp, "export --format " + format + " " + range + " --output " + quote(verb.string())).status, 0);
    const std::string written = file_text(window);
    // Guards against two equally empty exports: the CSV header with its line end takes only 80
    // bytes, so more than 200 means that records were written.
    EXPECT_GT(written.size(), 200u);
    EXPECT_EQ(written, file_text(verb));
  }
  // Two exports, two files, nothing left beside them.
  EXPECT_EQ(tree_of(out).size(), 4u);
}

// The window's "Choose…" goes through the desktop's folder chooser (scripted
// here): a cancel changes nothing, a chosen folder is checked as a typed one.
TEST(HourloomCli, AFolderChosenFromTheWindowBecomesTheSyncFolderOnlyWhenItIsOne) {
  testing::TempDir tmp;
  const auto folder = tmp.path() / "sync";
  std::filesystem::create_directory(folder);
  const json choose = {{"cmd", "choose_sync_folder"}};
  // Copies the shared request and gives it its own id, so that each of the four answers can be
  // looked up by number.
  const auto asked = [&](int id) {
    json request = choose;
    request["id"] = id;
    return request.dump() + "\n";
  };
  // The answers in turn are a cancel, the real folder, a folder that was never created, and
  // another cancel. The status request comes last, to show which folder remains after all of them.
  const std::string input = json({{"folder_path", nullptr}}).dump() + "\n" + asked(1) +
                            json({{"folder_path", folder.string()}}).dump() + "\n" + asked(2) +
                            json({{"folder_path", (tmp.path() / "gone").string()}}).dump() + "\n" + asked(3) +
                            json({{"folder_path", nullptr}}).dump() + "\n" + asked(4) +
                            R"({"id": 5, "cmd": "sync_status"})" + "\n";
  CliRun served = cli(tmp, "serve", input);
  ASSERT_EQ(served.status, 0) << ::testing::PrintToString(served.errors);
  std::map<int, json> replies;
  for (const auto& line : served.lines) {
    const json reply = json::parse(line);
    if (reply.contains("id")) replies[reply["id"].get<int>()] = reply;
  }
  EXPECT_EQ(replies[1], json({{"id", 1}, {"ok", nullptr}}));
  EXPECT_EQ(replies[2], json({{"id", 2}, {"ok", {{"folder", folder.string()}}}}));
  EXPECT_EQ(replies[3], json({{"id", 3}, {"error", "the sync folder must be an existing folder"}}));
  EXPECT_EQ(replies[4], json({{"id", 4}, {"ok", nullptr}}));
  // Request 2 set this folder; the refusal in 3 and the cancel in 4 must leave it in place.
  EXPECT_EQ(replies[5]["ok"]["folder"], folder.string()) << "a refused or cancelled choice changed the folder";
}

TEST(HourloomCli, ExportWritesTheWholeFileOrStandardOutput) {
  testing::TempDir tmp;
  const char* header = "name,category,executablePath,startLocal,endLocal,startMs,endMs,seconds,project\r";
  // Nothing recorded yet: an export with no records, and no database is created for it.
  CliRun run = cli(tmp, "export --format csv --from 2026-03-29 --to 2026-03-29");
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.lines, ::testing::ElementsAre(header));
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "data" / kDatabaseFileName));

  {
    // The inner block closes the database before the program opens it.
    auto db = open_database(tmp.path() / "data");
    ASSERT_TRUE(db.has_value());
    const auto app = insert_application(*db, "key", "Editor, \"Pro\"", "/usr/bin/editor", "Development", 0);
    const auto session = insert_session(*db, *app, 1774744200000);  // 2026-03-29T01:30+01:00, winter time
    // The session lasts 7200.5 s and crosses the change to summer time. It starts at 01:30+01:00,
    // and two hours later the clock shows 04:30+02:00, not 03:30; the seconds column drops the
    // half second and gives 7200.
    ASSERT_TRUE(set_session_end(*db, *session, 1774744200000 + 7'200'500).has_value());
  }
  run = cli(tmp, "export --format csv --from 2026-03-29 --to 2026-03-29");
  EXPECT_EQ(run.status, 0);
  // The name is quoted because it holds a comma and quotes, and each inner quote is doubled. The
  // session has no project, so the last field is empty. The same date for --from and --to covers
  // that whole day.
  EXPECT_THAT(run.lines, ::testing::ElementsAre(header, "\"Editor, \"\"Pro\"\"\",Development,/usr/bin/editor,"
                                                        "2026-03-29T01:30:00.000+01:00,2026-03-29T04:30:00.500+02:00,"
                                                        "1774744200000,1774751400500,7200,\r"));

  // An older file at the target is replaced, and nothing else is left beside it.
  const auto out = tmp.path() / "out";
  std::filesystem::create_directory(out);
  std::ofstream(out / "export.json", std::ios::binary) << "an older export\n";
  // The options come in another order than above, which must make no difference. With --output,
  // standard output stays empty.
  run = cli(tmp, "export --output " + quote((out / "export.json").string()) +
                     " --to 2026-03-29 --format json --from 2026-03-28");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.lines.empty());
  EXPECT_TRUE(run.errors.empty());
  const std::map<std::string, std::string> expected = {
      {"export.json",
       "[\n  {\"name\":\"Editor, \\\"Pro\\\"\",\"category\":\"Development\",\"executablePath\":\"/usr/bin/editor\","
       "\"startLocal\":\"2026-03-29T01:30:00.000+01:00\",\"endLocal\":\"2026-03-29T04:30:00.500+02:00\","
       "\"startMs\":1774744200000,\"endMs\":1774751400500,\"seconds\":7200,\"project\":null}\n]\n"}};
  EXPECT_EQ(tree_of(out), expected);
}

TEST(HourloomCli, ExportFailuresSayWhyInOneLineAndLeaveNoFile) {
  struct Case {
    std::string arguments;  // OUT stands for the output folder
    bool unreadable_database = false;
  };
  const std::string dates = " --from 2026-03-01 --to 2026-03-02";
  // The cases cover bad dates, a reversed range, unknown or missing formats, missing, repeated,
  // misspelt or stray arguments, and targets that cannot be written. Those aimed at keep.csv also
  // show that a failed export leaves an older file alone.
  const Case cases[] = {
      {"export --format csv --from 2026-02-29 --to 2026-03-02 --output OUT/new.csv"},  // no such day
      {"export --format csv --from 2026-3-01 --to 2026-03-02 --output OUT/new.csv"},
      {"export --format csv --from 2026-03-01 --to 2026-03-02T00:00 --output OUT/new.csv"},
      {"export --format csv --from 2026-03-03 --to 2026-03-02 --output OUT/keep.csv"},
      {"export --format xml" + dates + " --output OUT/new.csv"},
      {"export --format CSV" + dates + " --output OUT/new.csv"},
      {"export" + dates + " --output OUT/new.csv"},
      {"export --format json --from 2026-03-01 --output OUT/new.csv"},
      {"export --format json --to 2026-03-01 --output OUT/keep.csv"},
      {"export --format json" + dates + " --output"},
      {"export --format json" + dates + " --format csv --output OUT/new.csv"},
      {"export --format json" + dates + " --ouput OUT/new.csv"},
      {"export --format json" + dates + " extra --output OUT/new.csv"},
      {"export --format json" + dates + " --output OUT/missing/new.csv"},
      {"export --format json" + dates + " --output OUT/folder"},  // written, then cannot take the folder's place
      {"export --format json" + dates + " --output OUT/keep.csv", true},
  };
  for (const Case& c : cases) {
    testing::TempDir tmp;
    const auto out = tmp.path() / "out";
    std::filesystem::create_directories(out / "folder");
    // Made anew for each case, so that one case cannot hide what another left behind.
    std::ofstream(out / "keep.csv", std::ios::binary) << "an older export\n";
    if (c.unreadable_database) {
      std::filesystem::create_directory(tmp.path() / "data");
      std::ofstream(tmp.path() / "data" / kDatabaseFileName) << "not a database, but long enough to be read as one";
    }
    std::string arguments = c.arguments;
    // Replaces each OUT in turn until none is left. The search is case-sensitive, so the option
    // --output is not touched.
    for (std::size_t at; (at = arguments.find("OUT")) != std::string::npos;) arguments.replace(at, 3, out.string());

    const CliRun run = cli(tmp, arguments);
    EXPECT_NE(run.status, 0) << arguments;
    EXPECT_TRUE(run.lines.empty()) << arguments;
    ASSERT_EQ(run.errors.size(), 1u) << arguments;
    EXPECT_THAT(run.errors[0], ::testing::StartsWith("hourloom-cli: export: ")) << arguments;
    // Comparing the whole tree also catches a half-written or temporary file beside the target.
    const std::map<std::string, std::string> untouched = {{"folder", "/"}, {"keep.csv", "an older export\n"}};
    EXPECT_EQ(tree_of(out), untouched) << arguments;
  }
}

}  // namespace
}  // namespace hourloom

namespace hourloom {
namespace {

// An hour of one application from `from`, simulated on the computer whose data is `data`.
void simulate_hour(const testing::TempDir& tmp, const std::string& data, std::int64_t from, const std::string& app) {
  std::string script = R"({"invoke": "set_tracking_consent", "args": {"consented": true}})" "\n";
  // A tick every 15 seconds with both ends included, so 241 ticks. The last one has the same time
  // as the quit, and the session lasts exactly 3600 seconds.
  for (std::int64_t at = from; at <= from + 3'600'000; at += 15'000)
    script += R"({"now": )" + std::to_string(at) + R"(, "app": {"path": "/usr/bin/)" + app + R"(", "name": ")" + app + "\"}}\n";
  script += R"({"quit": true, "now": )" + std::to_string(from + 3'600'000) + "}\n";
  // A failed ASSERT here leaves only this helper; the calling test is marked as failed but goes
  // on.
  ASSERT_EQ(cli_in(tmp, data, "simulate", script).status, 0);
}

TEST(HourloomCli, SyncShowsEachComputerTheOthersDay) {
  testing::TempDir tmp;
  const std::string folder = (tmp.path() / "shared").string();
  std::filesystem::create_directory(tmp.path() / "shared");
  constexpr std::int64_t kNine = 1'781'334'000'000;  // 2026-06-13 09:00 Berlin
  simulate_hour(tmp, "laptop", kNine, "Editor");
  // Starts when the laptop's hour ends, so the two sessions do not overlap and their order in the
  // timeline is fixed.
  simulate_hour(tmp, "desktop", kNine + 3'600'000, "Browser");

  // The order of the syncs matters. The laptop goes first and finds no other computer, the desktop
  // then finds the laptop, and the laptop must sync again to get the desktop's hour.
  const CliRun first = cli_in(tmp, "laptop", "sync --folder '" + folder + "' --name Laptop");
  ASSERT_EQ(first.status, 0) << ::testing::PrintToString(first.errors);
  const json laptop = json::parse(first.lines.at(0));
  EXPECT_EQ(laptop["name"], "Laptop");
  EXPECT_EQ(laptop["computers"], json::array());
  const CliRun second = cli_in(tmp, "desktop", "sync --folder '" + folder + "' --name Desktop");
  ASSERT_EQ(second.status, 0);
  const json desktop = json::parse(second.lines.at(0));
  ASSERT_EQ(desktop["computers"].size(), 1u);
  EXPECT_EQ(desktop["computers"][0]["name"], "Laptop");
  EXPECT_EQ(desktop["computers"][0]["identity"], laptop["identity"]);
  // Without options, this run relies on the folder and name given in the first one.
  ASSERT_EQ(cli_in(tmp, "laptop", "sync").status, 0);

  // From midnight to midnight in Berlin on 2026-06-13: the start is nine hours before kNine and
  // the end 24 hours after the start.
  const std::string day = R"('{"from": 1781301600000, "to": 1781388000000, "devices": "all"}')";
  for (const char* data : {"laptop", "desktop"}) {
    SCOPED_TRACE(data);
    const CliRun run = cli_in(tmp, data, "invoke day_summary " + day);
    ASSERT_EQ(run.status, 0);
    const json summary = json::parse(run.lines.at(0));
    EXPECT_EQ(summary["totalSeconds"], 7200);
    ASSERT_EQ(summary["timeline"].size(), 2u);
    EXPECT_EQ(summary["timeline"][0]["computer"], "Laptop");
    EXPECT_EQ(summary["timeline"][1]["computer"], "Desktop");
  }
  // Without "devices" the summary covers this computer alone: 3600 seconds instead of 7200, and no
  // computer name on the entries.
  const CliRun alone = cli_in(tmp, "laptop", R"(invoke day_summary '{"from": 1781301600000, "to": 1781388000000}')");
  EXPECT_EQ(json::parse(alone.lines.at(0))["totalSeconds"], 3600);
  EXPECT_FALSE(json::parse(alone.lines.at(0))["timeline"][0].contains("computer"));
}

TEST(HourloomCli, SyncRefusesWhatItCannotUse) {
  testing::TempDir tmp;
  struct Case {
    const char* arguments;
    const char* error;
  };
  // A name of one space gets the length error, so blank text does not count as a name. The dash in
  // that message is not ASCII and must arrive in the same encoding as in this literal.
  const std::vector<Case> cases = {
      {"sync --folder 'no such folder'", "hourloom-cli: the sync folder must be an existing folder"},
      {"sync --name ' '", "hourloom-cli: the computer's name must be 1\u2013100 characters"},
      {"sync --colour blue", "hourloom-cli: unknown sync option --colour"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CliRun run = cli(tmp, c.arguments);
    EXPECT_NE(run.status, 0);
    ASSERT_FALSE(run.errors.empty());
    EXPECT_EQ(run.errors[0], c.error);
  }
}

TEST(HourloomCli, HelpAndCommandsDescribeTheProgram) {
  testing::TempDir tmp;
  for (const char* flag : {"--help", "--version"}) {
    const CliRun run = cli(tmp, flag);
    EXPECT_EQ(run.status, 0);
    ASSERT_FALSE(run.lines.empty());
  }
  EXPECT_TRUE(cli(tmp, "--help").lines[0].starts_with("usage: hourloom-cli"));
  const CliRun commands = cli(tmp, "commands");
  ASSERT_EQ(commands.status, 0);
  // Without this flag the test would pass even if day_summary were missing from the list.
  bool found = false;
  for (const auto& line : commands.lines) {
    const json command = json::parse(line);
    if (command["name"] != "day_summary") continue;
    found = true;
    EXPECT_EQ(command["args"].back(), json::parse(R"({"name":"devices","type":"string","optional":true})"));
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace hourloom
