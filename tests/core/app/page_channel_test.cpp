// The page channel as every host uses it: each shape of message a page may
// send, read once, and the answers in both transports' shapes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "core/app/page_channel.hpp"

namespace hourloom {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// One row of the reading table. The command field does double duty: for a refuse row it holds the
// expected error text, otherwise the command name. Window rows leave both command and args
// unchecked, because the loop compares the window request instead.
struct ReadCase {
  const char* what;
  std::string text;
  PageRoute route;
  json id;
  std::string command;  // or the refusal's text
  json args;
};

// Gives the route a word, so that a failed comparison prints names rather than raw enum values.
// The switch has no default, which lets a compiler warn when an enumerator is added without a name
// here.
std::string route_name(PageRoute route) {
  switch (route) {
    case PageRoute::refuse: return "refuse";
    case PageRoute::here: return "here";
    case PageRoute::background: return "background";
    case PageRoute::window: return "window";
  }
  return "?";
}

// An empty object and null are different values to the JSON library. The table relies on that to
// tell args defaulted to {} from an id that was never sent. Both constants stand above the table
// because globals in one source file are initialised in order of definition.
const json kEmpty = json::object();
const json kNone = json();

// Rows with an id also show that a refusal keeps it, as in id 4 with an unknown window request, so
// the page can match the answer to its call. Text that is broken and JSON that is no object end in
// the same "invalid message".
const std::vector<ReadCase> kReadCases = {
    {"a command", R"({"cmd": "set_theme", "args": {"theme": "dark"}})", PageRoute::here, kNone, "set_theme", {{"theme", "dark"}}},
    {"missing args are {}", R"({"cmd": "get_settings"})", PageRoute::here, kNone, "get_settings", kEmpty},
    {"null args are {}", R"({"cmd": "get_settings", "args": null})", PageRoute::here, kNone, "get_settings", kEmpty},
    {"args that are no object are handed on for the binding to refuse", R"({"cmd": "set_theme", "args": [1]})",
     PageRoute::here, kNone, "set_theme", json::array({1})},
    {"a numbered command", R"({"id": 7, "cmd": "day_summary", "args": {"from": 1, "to": 2}})", PageRoute::here, 7,
     "day_summary", {{"from", 1}, {"to", 2}}},
    {"any id is handed back as sent", R"({"id": "a", "cmd": "get_settings"})", PageRoute::here, "a", "get_settings", kEmpty},
    {"the widget switch runs in the background", R"({"id": 2, "cmd": "set_widget_enabled", "args": {"enabled": true}})",
     PageRoute::background, 2, "set_widget_enabled", {{"enabled", true}}},
    {"an unknown command runs here and is refused by the dispatch", R"({"cmd": "no_such_command", "args": null})",
     PageRoute::here, kNone, "no_such_command", kEmpty},
    {"a window request", R"({"window": "start_drag"})", PageRoute::window, kNone, "", kNone},
    {"a numbered window request", R"({"id": 3, "window": "start_drag"})", PageRoute::window, 3, "", kNone},
    {"a window request wins over a command", R"({"window": "start_drag", "cmd": "get_settings"})", PageRoute::window, kNone,
     "", kNone},
    {"an unknown window request", R"({"id": 4, "window": "close"})", PageRoute::refuse, 4, "unknown window request", kNone},
    {"a window request that is no string", R"({"window": 1})", PageRoute::refuse, kNone, "unknown window request", kNone},
    {"no command", R"({"id": 5, "args": {}})", PageRoute::refuse, 5, "invalid message: no command", kNone},
    {"a command name that is no string", R"({"cmd": 5})", PageRoute::refuse, kNone, "invalid message: no command", kNone},
    {"malformed JSON", R"({"cmd": "get_settings")", PageRoute::refuse, kNone, "invalid message", kNone},
    {"not JSON at all", "get_settings", PageRoute::refuse, kNone, "invalid message", kNone},
    {"nothing", "", PageRoute::refuse, kNone, "invalid message", kNone},
    {"a string", R"("get_settings")", PageRoute::refuse, kNone, "invalid message", kNone},
    {"an array", R"([{"cmd": "get_settings"}])", PageRoute::refuse, kNone, "invalid message", kNone},
    {"null", "null", PageRoute::refuse, kNone, "invalid message", kNone},
};

TEST(PageChannel, ReadsEachShapeOfMessageOnce) {
  for (const auto& c : kReadCases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.text);
    const PageMessage message = read_page_message(c.text);
    EXPECT_EQ(route_name(message.route), route_name(c.route));
    EXPECT_EQ(message.id, c.id);
    // Which fields matter depends on the route, so only those are compared. Here the command
    // column is read as the error text.
    if (c.route == PageRoute::refuse) {
      EXPECT_EQ(message.error, c.command);
    } else if (c.route == PageRoute::window) {
      // Every window row that is accepted asks for start_drag; view_state has its own test below.
      EXPECT_EQ(message.window, WindowRequest::start_drag);
    } else {
      EXPECT_EQ(message.command, c.command);
      EXPECT_EQ(message.args, c.args);
    }
    // A host that has parsed the text already (serve) reads the same message.
    const json parsed = json::parse(c.text, nullptr, false);
    // With exceptions turned off, the parse above yields a discarded value for broken text instead
    // of throwing. This call must turn such a value into the same refusal that reading the text
    // gives.
    const PageMessage again = read_parsed_page_message(parsed);
    EXPECT_EQ(route_name(again.route), route_name(message.route));
    EXPECT_EQ(again.command, message.command);
    EXPECT_EQ(again.args, message.args);
    EXPECT_EQ(again.error, message.error);
  }
}

TEST(PageChannel, AViewStateIsAnObjectWithinItsLimit) {
  // The wrapper {"pad":""} is 10 bytes, so this filler is the limit less 10 and the serialised
  // state comes to exactly the limit. One more x makes it one byte too long. The limit applies to
  // the state alone, since the message around it is longer still.
  const std::string fits(kViewStateLimit - std::string(R"({"pad":""})").size(), 'x');
  const struct {
    const char* what;
    json message;
    std::string refusal;  // empty: accepted
  } cases[] = {
      {"a state", {{"id", 2}, {"window", "view_state"}, {"state", {{"view", "analytics"}, {"range", 30}}}}, ""},
      {"an empty state", {{"window", "view_state"}, {"state", json::object()}}, ""},
      {"a state at the limit", {{"window", "view_state"}, {"state", {{"pad", fits}}}}, ""},
      {"one byte over", {{"id", 3}, {"window", "view_state"}, {"state", {{"pad", fits + "x"}}}}, "view state too large"},
      {"no state", {{"window", "view_state"}}, "invalid view state"},
      {"a state that is no object", {{"window", "view_state"}, {"state", "settings"}}, "invalid view state"},
      {"a null state", {{"window", "view_state"}, {"state", nullptr}}, "invalid view state"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PageMessage message = read_parsed_page_message(c.message);
    // A missing id is expected as null, and a refused state still carries its id, as the row with
    // id 3 shows.
    EXPECT_EQ(message.id, c.message.value("id", json()));
    if (c.refusal.empty()) {
      // Fatal, because the state is worth comparing only once the message was accepted. Each
      // accepted row has a state, so the const lookup two lines down always finds its key.
      ASSERT_EQ(message.route, PageRoute::window);
      EXPECT_EQ(message.window, WindowRequest::view_state);
      EXPECT_EQ(message.state, c.message["state"]);
    } else {
      EXPECT_EQ(message.route, PageRoute::refuse);
      EXPECT_EQ(message.error, c.refusal);
    }
  }
}

TEST(PageChannel, OnlyTheWidgetSwitchRunsInTheBackground) {
  // Neither message has args, so the command name alone decides the route.
  EXPECT_EQ(read_parsed_page_message(json{{"cmd", "set_widget_enabled"}}).route, PageRoute::background);
  EXPECT_EQ(read_parsed_page_message(json{{"cmd", "set_theme"}}).route, PageRoute::here);
}

TEST(PageChannel, AnswersInThePromiseShapeAndTheNumberedShape) {
  // The keys are deliberately out of alphabetical order: ordered_json keeps b before a, where
  // plain json would sort them and change the expected text.
  const Result<ordered_json> value = ordered_json{{"b", 1}, {"a", nullptr}};
  const Result<ordered_json> error = fail("database is locked");

  const PromiseAnswer resolved = promise_answer(value);
  EXPECT_TRUE(resolved.ok);
  EXPECT_EQ(resolved.text, R"({"b":1,"a":null})");
  // A rejection's text is the bare message, without JSON quotes, while a resolved text is JSON.
  const PromiseAnswer rejected = promise_answer(error);
  EXPECT_FALSE(rejected.ok);
  EXPECT_EQ(rejected.text, "database is locked");

  EXPECT_EQ(numbered_answer(7, value).dump(), R"({"id":7,"ok":{"b":1,"a":null}})");
  // A null id is written out rather than dropped, so the envelope has the same two-part form with
  // or without a number.
  EXPECT_EQ(numbered_answer(nullptr, error).dump(), R"({"id":null,"error":"database is locked"})");
  // Text from the system may carry invalid UTF-8; the answer is still sent.
  EXPECT_EQ(promise_answer(ordered_json("a\xff" "b")).text, "\"a\xEF\xBF\xBD" "b\"");
}

// Streaming hosts write the answer around the result's text; a reader must
// not be able to tell it from the envelope written whole.
TEST(PageChannel, TheAnswerWrittenAroundTheResultIsTheEnvelopesText) {
  // The ids include a string with quotes and an object, which come out right only if the id is
  // serialised as JSON and not pasted in as it stands.
  const struct {
    ordered_json id;
    Result<ordered_json> result;
  } cases[] = {
      {7, ordered_json{{"b", 1}, {"a", nullptr}, {"c", {1.5, "x", true}}}},
      {nullptr, fail("database is locked")},
      {"a \"quoted\" id", ordered_json(nullptr)},
      {-1, ordered_json::array()},
      {2, ordered_json{{"name", "caf\xc3\xa9 \xff\n"}}},  // invalid UTF-8 is replaced in both
      {3, fail("bad \xfe text")},
      {json::object(), ordered_json("")},
  };
  for (const auto& c : cases) {
    // The expected side goes through page_json_text, because a plain dump() throws on the invalid
    // UTF-8 in some of these rows.
    EXPECT_EQ(numbered_answer_text(c.id, c.result), page_json_text(numbered_answer(c.id, c.result))) << c.id.dump();
    EXPECT_EQ(keyed_answer_text("invoke", c.id, c.result), page_json_text(keyed_answer("invoke", c.id, c.result)));
  }
}

class PageChannelInTheProgram : public AppFixture {
 protected:
  void SetUp() override { start({"--minimized"}); }

  // As a host runs it: a window request is the host's; anything else goes to the program.
  Result<ordered_json> run(const std::string& text) {
    const PageMessage message = read_page_message(text);
    // This cannot be an ASSERT, since fatal assertions need a function that returns void.
    EXPECT_NE(message.route, PageRoute::window);
    // Refused messages take this path too, and run_page_command turns them into errors. The
    // background route gets no thread here: the command has finished when the call returns.
    return run_page_command([this](std::string_view command, const json& args) { return app.invoke(command, args); },
                            message);
  }

  std::string error_of(const std::string& text) {
    const auto result = run(text);
    // The streamed text is evaluated only when the check fails, which is exactly when there is a
    // value to dump.
    EXPECT_FALSE(result.has_value()) << text << " answered " << result->dump();
    return result ? std::string() : result.error().message;
  }
};

TEST_F(PageChannelInTheProgram, RunsCommandsWhereverTheyAreRouted) {
  // A command with nothing to report answers null, which still counts as success.
  EXPECT_EQ(run(R"({"cmd": "set_theme", "args": {"theme": "light"}})").value(), nullptr);
  EXPECT_EQ(setting("theme"), "light");
  EXPECT_EQ(run(R"({"id": 1, "cmd": "get_settings", "args": null})").value()["theme"], "light");
  // This one is routed to the background, yet its effect can be checked straight away because
  // run() waits for it.
  EXPECT_EQ(run(R"({"cmd": "set_widget_enabled", "args": {"enabled": true}})").value(), nullptr);
  EXPECT_TRUE(app.widget().enabled.load());
}

TEST_F(PageChannelInTheProgram, NullAndMissingArgsAreRefusedAlikeByACommandThatNeedsThem) {
  const std::string missing = "invalid args `theme` for command `set_theme`: missing required key theme";
  // The reader turns missing and null args into {}, so all three spellings reach the argument
  // binding as the same empty object and get one message.
  EXPECT_EQ(error_of(R"({"cmd": "set_theme"})"), missing);
  EXPECT_EQ(error_of(R"({"cmd": "set_theme", "args": null})"), missing);
  EXPECT_EQ(error_of(R"({"cmd": "set_theme", "args": {}})"), missing);
}

TEST_F(PageChannelInTheProgram, RefusalsReachNoCommand) {
  const auto before = desktop.events().size();
  // This message passes the reader and is refused by the dispatch; the three after it are refused
  // before any command is looked up.
  EXPECT_EQ(error_of(R"({"cmd": "no_such_command"})"), "command no_such_command not found");
  EXPECT_EQ(error_of(R"({"cmd": "set_theme")"), "invalid message");
  EXPECT_EQ(error_of(R"({"args": {"theme": "dark"}})"), "invalid message: no command");
  EXPECT_EQ(error_of(R"({"window": "close"})"), "unknown window request");
  EXPECT_EQ(desktop.events().size(), before);
  // No theme was stored at the start of this test, so nullopt shows that the refused messages
  // wrote none.
  EXPECT_EQ(setting("theme"), std::nullopt);
}

}  // namespace
}  // namespace hourloom
