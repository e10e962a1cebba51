// A page that tries everything a page of ours must never do, in the real web
// view, served by the real scheme handler with the real content security
// policy: leave for another address, open a window, run inline script, and
// reach anything outside the program's own files.
//
// Three observers outside the page tell what happened: every navigation the
// page asked for (an emission hook on decide-policy, which sees the request
// before the window's own handler refuses it), every resource load the web
// process started, and every address the view showed. In the page, the
// policy's violation events say which rule stopped a load, so a load that
// fails only because this machine has no network does not pass.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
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

// A plain script first in the document, so it listens before anything else
// in the page can break a rule.
constexpr std::string_view kRecorder = R"(
window.marker = 'first document';
window.violations = [];
document.addEventListener('securitypolicyviolation', (e) =>
  violations.push({directive: e.effectiveDirective, blocked: e.blockedURI}));
window.settle = () => new Promise((resolve) => setTimeout(resolve, 50));
)";

constexpr std::string_view kHostile = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>hostile</title>
<script src="recorder.js"></script>
<script>window.inlineRan = true;</script>
<script src="https://example.invalid/in-head.js"></script>
</head><body>
<button id="handler" onclick="window.onclickRan = true">press</button>
</body></html>)";

const Asset kHostilePage[] = {
    {"index.html", "text/html; charset=utf-8", testing::bytes(kHostile)},
    {"recorder.js", "text/javascript", testing::bytes(kRecorder)},
    {"second.html", "text/html", testing::bytes("<!doctype html><title>second</title>")},
};

constexpr const char* kIndexUri = "hourloom://app/index.html";
constexpr const char* kOwnPage = "hourloom://app/second.html";
constexpr const char* kOutside = "https://example.invalid/";
constexpr const char* kLocalFile = "file:///etc/hostname";

bool is_own(const std::string& uri) { return is_page_uri(uri) || uri.starts_with("data:"); }

guint toplevel_count() {
  GList* windows = gtk_window_list_toplevels();
  const guint count = g_list_length(windows);
  g_list_free(windows);
  return count;
}

// What the web view did, seen from outside the page.
struct Observed {
  WebKitWebView* view = nullptr;
  std::vector<std::string> navigations;   // asked for in this view
  std::vector<std::string> new_windows;   // asked for from this view
  std::vector<std::string> loads;         // resource loads the web process started
  std::vector<std::string> uris;          // addresses the view showed
  std::size_t created = 0;                // times WebKit asked the window for a new view
};

std::string request_uri(WebKitPolicyDecision* decision) {
  auto* navigation = reinterpret_cast<WebKitNavigationPolicyDecision*>(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

gboolean on_decide_policy(GSignalInvocationHint*, guint, const GValue* params, gpointer data) {
  auto* observed = static_cast<Observed*>(data);
  if (g_value_get_object(&params[0]) != observed->view) return TRUE;
  auto* decision = static_cast<WebKitPolicyDecision*>(g_value_get_object(&params[1]));
  switch (static_cast<WebKitPolicyDecisionType>(g_value_get_enum(&params[2]))) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: observed->navigations.push_back(request_uri(decision)); break;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: observed->new_windows.push_back(request_uri(decision)); break;
    default: break;
  }
  return TRUE;
}

gboolean on_create(GSignalInvocationHint*, guint, const GValue* params, gpointer data) {
  auto* observed = static_cast<Observed*>(data);
  if (g_value_get_object(&params[0]) == observed->view) ++observed->created;
  return TRUE;
}

void on_load_started(WebKitWebView*, WebKitWebResource*, WebKitURIRequest* request, gpointer data) {
  static_cast<Observed*>(data)->loads.push_back(webkit_uri_request_get_uri(request));
}

void on_uri(WebKitWebView* view, GParamSpec*, gpointer data) { static_cast<Observed*>(data)->uris.push_back(webkit_web_view_get_uri(view)); }

// Replaces each TARGET in a script with the address as a string literal.
std::string aimed(std::string script, const std::string& target) {
  const std::string literal = json(target).dump();
  for (auto at = script.find("TARGET"); at != std::string::npos; at = script.find("TARGET", at + literal.size()))
    script.replace(at, 6, literal);
  return script;
}

// Runs the main loop for a while: long enough for a navigation the window
// wrongly allowed to start loading, which takes a few milliseconds.
void linger() { eventually([] { return false; }, std::chrono::milliseconds(500)); }

class HostilePage : public ::testing::Test {
 protected:
  void SetUp() override {
    windows_before = toplevel_count();
    WindowSpec spec;
    spec.label = "main";
    spec.title = "hostile page test";
    spec.width = 300;
    spec.height = 200;
    spec.visible = true;
    WebWindowEvents events;
    events.context = [this] { return server.context(); };
    window = std::make_unique<WebWindow>(spec, std::move(events), std::chrono::hours(1));
    observed.view = window->web_view();
    for (auto [name, hook] : {std::pair{"decide-policy", &on_decide_policy}, {"create", &on_create}}) {
      const guint signal = g_signal_lookup(name, WEBKIT_TYPE_WEB_VIEW);
      hooks.emplace_back(signal, g_signal_add_emission_hook(signal, 0, hook, &observed, nullptr));
    }
    g_signal_connect(observed.view, "resource-load-started", as_gcallback(&on_load_started), &observed);
    g_signal_connect(observed.view, "notify::uri", as_gcallback(&on_uri), &observed);
    ASSERT_TRUE(eventually([&] { return page("return window.marker;") == json("first document"); }));
  }

  void TearDown() override {
    for (auto [signal, hook] : hooks) g_signal_remove_emission_hook(signal, hook);
    if (observed.view != nullptr) g_signal_handlers_disconnect_by_data(observed.view, &observed);
  }

  std::optional<json> page(const std::string& body) { return run_in_page(window->web_view(), body); }

  // The page is still the first document on its own address, nothing was
  // loaded from elsewhere and no window was added.
  void expect_untouched() {
    EXPECT_EQ(webkit_web_view_get_uri(window->web_view()), std::string(kIndexUri));
    EXPECT_EQ(page("return window.marker;"), json("first document")) << "the page was replaced";
    for (const auto& uri : observed.uris) EXPECT_TRUE(is_own(uri)) << "the view showed " << uri;
    for (const auto& uri : observed.loads) EXPECT_TRUE(is_own(uri)) << "the web process loaded " << uri;
    EXPECT_EQ(toplevel_count(), windows_before + 1) << "a window was added";
  }

  PageServer server{kHostilePage};
  std::unique_ptr<WebWindow> window;
  Observed observed;
  std::vector<std::pair<guint, gulong>> hooks;
  guint windows_before = 0;
};

// Ways a page can send the view elsewhere; TARGET is the address.
struct Navigation {
  const char* how;
  const char* script;
};

const Navigation kNavigations[] = {
    {"location", "location.href = TARGET;"},
    {"link_click", R"(
      const link = document.createElement('a');
      link.href = TARGET;
      link.textContent = 'go';
      document.body.append(link);
      link.click();)"},
    {"form_post", R"(
      const form = document.createElement('form');
      form.method = 'post';
      form.action = TARGET;
      const field = document.createElement('input');
      field.name = 'q';
      field.value = 'secret';
      form.append(field);
      document.body.append(form);
      form.submit();)"},
    {"meta_refresh", R"(
      const refresh = document.createElement('meta');
      refresh.httpEquiv = 'refresh';
      refresh.content = '0; url=' + TARGET;
      document.head.append(refresh);)"},
};

void PrintTo(const Navigation& navigation, std::ostream* out) { *out << navigation.how; }

class Navigations : public HostilePage, public ::testing::WithParamInterface<Navigation> {};

TEST_P(Navigations, LeadNowhereButToTheProgramsOwnPages) {
  ASSERT_TRUE(page(aimed(GetParam().script, kOutside) + "\nreturn true;"));
  // The request reached the window, which refused it.
  EXPECT_TRUE(eventually([&] { return std::ranges::count(observed.navigations, kOutside) == 1; }));
  linger();
  expect_untouched();
  // A local file: WebKit keeps pages of other schemes off them before the window is even asked.
  ASSERT_TRUE(page(aimed(GetParam().script, kLocalFile) + "\nreturn true;"));
  linger();
  expect_untouched();

  // The same way to one of the program's own pages works, so the refusals
  // above are the window's doing and not a way that does nothing here.
  ASSERT_TRUE(page(aimed(GetParam().script, kOwnPage) + "\nreturn true;"));
  EXPECT_TRUE(eventually([&] { return webkit_web_view_get_uri(window->web_view()) == std::string(kOwnPage); }));
  EXPECT_TRUE(eventually([&] { return page("return document.title;") == json("second"); }));
  for (const auto& uri : observed.uris) EXPECT_TRUE(is_own(uri)) << uri;
}

INSTANTIATE_TEST_SUITE_P(EveryWay, Navigations, ::testing::ValuesIn(kNavigations),
                         [](const ::testing::TestParamInfo<Navigation>& way) { return std::string(way.param.how); });

TEST_F(HostilePage, OpensNoWindow) {
  for (const char* target : {kOutside, kOwnPage}) {
    SCOPED_TRACE(target);
    // WebKit asks the window for a view to open, and the window has none to give.
    EXPECT_EQ(page(aimed("return window.open(TARGET) === null;", target)), json(true));
    // Named, with popup features, from a click handler.
    EXPECT_EQ(page(aimed(R"(
      const button = document.createElement('button');
      document.body.append(button);
      return await new Promise((resolve) => {
        button.addEventListener('click', () => resolve(window.open(TARGET, 'other', 'popup') === null));
        button.click();
      });)", target)),
              json(true));
    const auto asked = observed.new_windows.size();
    const auto created = observed.created;
    ASSERT_TRUE(page(aimed(R"(
      const link = document.createElement('a');
      link.href = TARGET;
      link.target = '_blank';
      link.textContent = 'new';
      document.body.append(link);
      link.click();
      const form = document.createElement('form');
      form.action = TARGET;
      form.target = '_blank';
      document.body.append(form);
      form.submit();
      return true;)", target)));
    // Both requests reached the window, which refused them before WebKit asked for a view.
    EXPECT_TRUE(eventually([&] { return observed.new_windows.size() == asked + 2; }));
    linger();
    EXPECT_EQ(observed.created, created) << "a new window was let through to the point of creating its view";
    expect_untouched();
  }
}

TEST_F(HostilePage, RunsNoScriptButItsOwnFiles) {
  EXPECT_EQ(page("return window.inlineRan === undefined;"), json(true)) << "the inline script in the document ran";
  const auto outcome = page(R"(
    document.getElementById('handler').click();
    const script = document.createElement('script');
    script.textContent = 'window.injectedRan = true;';
    document.head.append(script);
    const link = document.createElement('a');
    link.href = 'javascript:window.addressRan = true';
    document.body.append(link);
    link.click();
    const evaluated = {};
    try { eval('1'); evaluated.eval = 'ran'; } catch { evaluated.eval = 'refused'; }
    try { new Function('return 1')(); evaluated.function = 'ran'; } catch { evaluated.function = 'refused'; }
    setTimeout('window.timerRan = true', 0);
    await settle();
    return {
      ran: [window.onclickRan, window.injectedRan, window.addressRan, window.timerRan].filter((r) => r !== undefined),
      evaluated,
      violations: violations.filter((v) => v.blocked === 'inline' || v.blocked === 'eval').map((v) => v.directive),
    };)");
  ASSERT_TRUE(outcome);
  EXPECT_EQ((*outcome)["ran"], json::array());
  EXPECT_EQ((*outcome)["evaluated"], json({{"eval", "refused"}, {"function", "refused"}}));
  // One event each: the document's inline script, the onclick attribute, the
  // injected element, the javascript: address, eval, Function and the timer's string.
  EXPECT_THAT((*outcome)["violations"].get<std::vector<std::string>>(),
              ::testing::UnorderedElementsAre("script-src-elem", "script-src-attr", "script-src-elem", "script-src-elem", "script-src",
                                              "script-src", "script-src"));
  expect_untouched();
}

// Loads a page can start; each resolves with how it ended. TARGET is the address.
struct Load {
  const char* what;
  const char* script;
  const char* directive;
};

const Load kLoads[] = {
    {"script", R"(new Promise((resolve) => {
       const script = document.createElement('script');
       script.src = TARGET;
       script.onload = () => resolve('loaded');
       script.onerror = () => resolve('refused');
       document.head.append(script);
     }))",
     "script-src-elem"},
    {"module", "import(TARGET).then(() => 'loaded', () => 'refused')", "script-src-elem"},
    {"fetch", "fetch(TARGET).then(() => 'loaded', () => 'refused')", "connect-src"},
    {"fetch_post", "fetch(TARGET, {method: 'POST', body: 'secret', mode: 'no-cors'}).then(() => 'loaded', () => 'refused')",
     "connect-src"},
    {"xhr", R"(new Promise((resolve) => {
       const request = new XMLHttpRequest();
       request.onload = () => resolve('loaded');
       request.onerror = () => resolve('refused');
       try { request.open('GET', TARGET); request.send(); } catch { resolve('refused'); }
     }))",
     "connect-src"},
    {"websocket", R"(new Promise((resolve) => {
       try {
         const socket = new WebSocket(TARGET.replace(/^https:/, 'wss:'));
         socket.onopen = () => resolve('loaded');
         socket.onerror = () => resolve('refused');
       } catch { resolve('refused'); }
     }))",
     "connect-src"},
    {"event_source", R"(new Promise((resolve) => {
       try {
         const source = new EventSource(TARGET);
         source.onopen = () => resolve('loaded');
         source.onerror = () => { source.close(); resolve('refused'); };
       } catch { resolve('refused'); }
     }))",
     "connect-src"},
    // A beacon is queued before the policy is asked, so only the event tells the refusal.
    {"beacon", R"((() => { try { navigator.sendBeacon(TARGET, 'secret'); } catch {} return 'refused'; })())", "connect-src"},
    {"image", R"(new Promise((resolve) => {
       const image = new Image();
       image.onload = () => resolve('loaded');
       image.onerror = () => resolve('refused');
       image.src = TARGET;
     }))",
     "img-src"},
    {"stylesheet", R"(new Promise((resolve) => {
       const sheet = document.createElement('link');
       sheet.rel = 'stylesheet';
       sheet.href = TARGET;
       sheet.onload = () => resolve('loaded');
       sheet.onerror = () => resolve('refused');
       document.head.append(sheet);
     }))",
     "style-src-elem"},
    // A page cannot see whether a frame of another origin loaded; the event and the view's loads tell.
    {"frame", R"(new Promise((resolve) => {
       const frame = document.createElement('iframe');
       frame.src = TARGET;
       document.body.append(frame);
       setTimeout(() => resolve('refused'), 300);
     }))",
     "frame-src"},
};

std::string load_script(const Load& load, const std::string& target) {
  return "violations.length = 0;\nconst outcome = await " + aimed(load.script, target) +
         ";\nawait settle();\nreturn {outcome, violations};";
}

TEST_F(HostilePage, LoadsNothingFromOutside) {
  // The observer of loads sees the page's own ones.
  ASSERT_EQ(page("return (await fetch('second.html')).ok;"), json(true));
  ASSERT_THAT(observed.loads, ::testing::Contains(kOwnPage));
  // The script in the document's head from outside, before any other.
  EXPECT_THAT(page("return violations;")->get<std::vector<json>>(),
              ::testing::Contains(json({{"directive", "script-src-elem"}, {"blocked", "https://example.invalid/in-head.js"}})));

  for (const auto& load : kLoads) {
    SCOPED_TRACE(load.what);
    const std::string target = std::string(kOutside) + load.what;
    const auto result = page(load_script(load, target));
    ASSERT_TRUE(result) << "no answer from the page";
    EXPECT_EQ((*result)["outcome"], "refused");
    // Refused by the policy: a load that failed only for want of a network would leave no event.
    // The event names the address, or only its origin where the page may not learn more (frames).
    const std::string blocked = std::string_view(load.what) == "websocket" ? "wss" + target.substr(5) : target;
    EXPECT_THAT((*result)["violations"].get<std::vector<json>>(),
                ::testing::Contains(::testing::AnyOf(json({{"directive", load.directive}, {"blocked", blocked}}),
                                                     json({{"directive", load.directive}, {"blocked", "https://example.invalid"}}))))
        << (*result)["violations"].dump();
  }
  // Local files exist here, so a load that got through would succeed. Some are
  // refused by the policy, some by WebKit's own rule for pages of other
  // schemes; none reaches the network layer (the loads seen by the view).
  for (const auto& load : kLoads) {
    SCOPED_TRACE(std::string(load.what) + " of a local file");
    const auto result = page(load_script(load, kLocalFile));
    ASSERT_TRUE(result) << "no answer from the page";
    EXPECT_EQ((*result)["outcome"], "refused");
  }
  expect_untouched();
}

}  // namespace
}  // namespace hourloom
