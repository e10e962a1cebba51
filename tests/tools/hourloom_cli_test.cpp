#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/storage/database.hpp"
#include "testing/temp_dir.hpp"

namespace hourloom {
namespace {

using nlohmann::json;

struct CliRun {
  int status = -1;
  std::vector<std::string> lines;
};

std::string quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs the real executable with `input` on its standard input.
CliRun cli(const testing::TempDir& tmp, const std::string& arguments, const std::string& input = "") {
  const auto input_file = tmp.path() / "input.jsonl";
  std::ofstream(input_file) << input;
  const std::string command = std::string(HOURLOOM_CLI) + " --data-dir " + quote((tmp.path() / "data").string()) +
                              " " + arguments + " < " + quote(input_file.string()) + " 2>/dev/null";
  CliRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::string current;
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c == '\n') {
      run.lines.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(c);
    }
  }
  const int raw = pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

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
  const std::vector<std::vector<std::int64_t>> rows = {
      {1, 1000000, 1032500, 32}, {2, 1032500, 1033500, 1}, {3, 1034500, 1035000, 0}};
  EXPECT_EQ(stored_sessions(tmp), rows);
}

TEST(HourloomCli, InvokePrintsTheResultOrTheErrorText) {
  testing::TempDir tmp;
  CliRun run = cli(tmp, R"(invoke app_info)");
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.lines, ::testing::ElementsAre(R"({"schemaVersion":1,"version":"0.1.0"})"));
  run = cli(tmp, R"(invoke set_theme '{"theme":"blue"}')");
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.lines, ::testing::ElementsAre(R"("invalid theme")"));
}

TEST(HourloomCli, BadInputFailsWithoutTouchingTheDatabase) {
  struct Case {
    std::string arguments;
    std::string input;
  };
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

TEST(HourloomCli, MissingDirectoryThatCannotBeCreatedIsAnError) {
  testing::TempDir tmp;
  std::ofstream(tmp.path() / "data") << "a file, not a directory";
  EXPECT_EQ(cli(tmp, "invoke app_info").status, 1);
}

}  // namespace
}  // namespace hourloom
