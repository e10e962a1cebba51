/*
 * Opens the test page in a real WebKit view, served by PageServer, and checks what the page may
 * load and how it talks to the program. Each test runs script in the page through run_in_page and
 * compares the JSON that comes back. Commands travel from the page to the handler set in SetUp,
 * which records and answers them; events travel the other way, through the window's dispatch into
 * the page's own list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eventually.hpp"
#include "page_script.hpp"
#include "test_page.hpp"
#include "platform/linux/glib_util.hpp"
#include "platform/linux/page_server.hpp"
#include "platform/linux/web_window.hpp"

namespace hourloom {
namespace {

using nlohmann::json;
using testing::eventually;
using testing::run_in_page;

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WebWindowEvents events;
    events.message = [this](WebWindow&, PageMessage message, std::shared_ptr<PageReply> reply) {
      // Answered before anything is recorded, so messages holds commands only and can be counted
      // exactly.
      if (message.route == PageRoute::window) return reply->resolve("null");  // the test page's first message
      messages.push_back(message.command);
      if (message.command == "echo") return reply->resolve(message.args.dump());
      if (message.command == "nothing") return reply->resolve("null");
      reply->reject("unknown command: " + message.command);
    };
    WindowSpec spec;
    spec.label = "widget";
    spec.title = "page test";
    spec.width = 300;
    spec.height = 200;
    spec.visible = true;
    events.context = [this] { return server.context(); };
    events.theme = [] { return std::string("light"); };
    window = std::make_unique<WebWindow>(spec, std::move(events), std::chrono::hours(1));
    // No test starts before the page's module has run. A poll that comes too early yields false or
    // no value, and neither equals true.
    ASSERT_TRUE(eventually([&] { return page("return window.moduleRan === true;") == json(true); }));
  }

  // Empty when the script threw or timed out, which equals no JSON value, null included, so such a
  // script fails its comparison.
  std::optional<json> page(const std::string& body) { return run_in_page(window->web_view(), body); }

  // Declared before the window, so it is destroyed after it: the window's context callback reads
  // from it.
  PageServer server{testing::kTestPage};
  std::unique_ptr<WebWindow> window;
  std::vector<std::string> messages;
};

TEST_F(PageTest, OwnFilesLoadUnderTheContentSecurityPolicy) {
  EXPECT_EQ(page("return window.inlineRan === undefined;"), json(true)) << "an inline script ran";
  EXPECT_EQ(page("return getComputedStyle(document.body).color;"), json("rgb(1, 2, 3)")) << "inline styles are allowed";
  EXPECT_EQ(page("return (await fetch('page.js')).ok;"), json(true));
  EXPECT_EQ(page("return await loadImage('" + std::string(testing::kDot) + "');"), json("loaded"));
  // The second handler turns a rejected fetch into false, so a refused load and an error status
  // both count as missing.
  EXPECT_EQ(page("return await fetch('missing.js').then((r) => r.ok, () => false);"), json(false));
}

TEST_F(PageTest, CommandsResolveWithTheResultAndRejectWithTheErrorText) {
  EXPECT_EQ(page("return await window.webkit.messageHandlers.hourloom.postMessage({cmd: 'echo', args: {a: [1, 'x']}});"),
            json({{"a", {1, "x"}}}));
  // Shows that the promise resolved, but not with what exactly: run_in_page reports undefined as
  // null too.
  EXPECT_EQ(page("return await window.webkit.messageHandlers.hourloom.postMessage({cmd: 'nothing'});"), json(nullptr));
  // The page catches the error itself, because run_in_page would drop its text. The type shows
  // that a plain string is thrown, not an Error object.
  EXPECT_EQ(page(R"(
    try { await window.webkit.messageHandlers.hourloom.postMessage({cmd: 'day_summary'}); return 'resolved'; }
    catch (e) { return { type: typeof e, text: String(e) }; })"),
            json({{"type", "string"}, {"text", "unknown command: day_summary"}}));
  EXPECT_EQ(page(R"(
    try { await window.webkit.messageHandlers.hourloom.postMessage('not an object'); return 'resolved'; }
    catch (e) { return String(e); })"),
            json("invalid message"));
  // The three are echo, nothing and day_summary: an unknown command is still recorded before it is
  // rejected.
  EXPECT_EQ(messages.size(), 3u) << "invalid messages never reach the program";
}

TEST_F(PageTest, KnowsItsWindowAndReceivesEvents) {
  EXPECT_EQ(page("return window.__HOURLOOM__.label;"), json("widget"));
  EXPECT_EQ(page("return window.__HOURLOOM__.platform;"), json("linux"));
  // The stored theme, known before the page's first paint.
  EXPECT_EQ(page("return window.__HOURLOOM__.theme;"), json("light"));
  window->dispatch("tracker://state", R"({"appName":"Zoë \u2028 </script>","status":"active"})");
  window->dispatch("navigate", R"("settings")");
  ASSERT_TRUE(eventually([&] { return page("return events.length;") == json(2); }));
  EXPECT_EQ(page("return events;"),
            json::parse(R"([["tracker://state",{"appName":"Zoë \u2028 </script>","status":"active"}],["navigate","settings"]])"));
}

}  // namespace
}  // namespace hourloom
