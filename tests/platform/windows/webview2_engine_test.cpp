#include "platform/windows/webview2_engine.hpp"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/app/window_layout.hpp"
#include "fixtures/webview2_stand_in.hpp"
#include "platform/windows/page_window.hpp"
#include "platform/windows/webview2_calls.hpp"
#include "platform/windows/webview2_com.hpp"
#include "platform/windows/webview2_loader.hpp"
#include "platform/windows/webview2_page.hpp"
#include "test_support.hpp"

namespace hourloom::win32 {
namespace {

using testing::TempDir;
using testing::test_directory;

constexpr std::array<std::uint8_t, 3> kBytes{1, 2, 3};
const std::array<Asset, 2> kAssets{{
    {"index.html", "text/html; charset=utf-8", kBytes},
    {"assets/index.js", "text/javascript", kBytes},
}};

struct RequestCase {
  const char* url;
  bool on_page_origin;
  std::optional<std::string> path;  // nothing: not a request of the page
};

TEST(WebView2Page, MapsRequestsOfThePageOriginOnly) {
  const RequestCase cases[] = {
      {"https://hourloom.localhost/", true, ""},
      {"https://hourloom.localhost", true, ""},
      {"https://hourloom.localhost/index.html", true, "index.html"},
      {"https://hourloom.localhost/assets/index.js", true, "assets/index.js"},
      {"https://hourloom.localhost/assets/index.js?v=3#top", true, "assets/index.js"},
      {"https://hourloom.localhost/?window=widget", true, ""},
      {"https://hourloom.localhost/#settings", true, ""},
      {"https://hourloom.localhost/missing.png", true, "missing.png"},
      // Other origins, including ones that start like the page's.
      {"http://hourloom.localhost/index.html", false, std::nullopt},
      {"https://hourloom.localhost:8443/index.html", false, std::nullopt},
      {"https://hourloom.localhost.example.com/index.html", false, std::nullopt},
      {"https://hourloom.localhost@example.com/index.html", false, std::nullopt},
      {"https://example.com/index.html", false, std::nullopt},
      {"file:///C:/Program%20Files/Hourloom/index.html", false, std::nullopt},
      {"about:blank", false, std::nullopt},
      {"", false, std::nullopt},
      // Dot segments and backslashes, which Chromium resolves before it asks: refused, not guessed at.
      {"https://hourloom.localhost/../index.html", true, std::nullopt},
      {"https://hourloom.localhost/assets/../../index.html", true, std::nullopt},
      {"https://hourloom.localhost/assets/./index.js", true, std::nullopt},
      {"https://hourloom.localhost/assets\\..\\index.html", true, std::nullopt},
  };
  for (const RequestCase& c : cases) {
    EXPECT_EQ(is_page_url(c.url), c.on_page_origin) << c.url;
    EXPECT_EQ(page_request_path(c.url), c.path) << c.url;
  }
}

TEST(WebView2Page, FindsTheCompiledInFiles) {
  EXPECT_EQ(find_page_asset(kAssets, "https://hourloom.localhost/"), &kAssets[0]);
  EXPECT_EQ(find_page_asset(kAssets, "https://hourloom.localhost/?window=widget"), &kAssets[0]);
  EXPECT_EQ(find_page_asset(kAssets, "https://hourloom.localhost/assets/index.js?v=3"), &kAssets[1]);
  EXPECT_EQ(find_page_asset(kAssets, "https://hourloom.localhost/assets/other.js"), nullptr);
  EXPECT_EQ(find_page_asset(kAssets, "https://example.com/assets/index.js"), nullptr);
  EXPECT_EQ(find_page_asset(kAssets, "https://hourloom.localhost/assets/../index.html"), nullptr);
}

TEST(WebView2Page, SendsTheTypeAndTheSamePolicyAsLinux) {
  const std::string headers = page_response_headers(kAssets[1]);
  EXPECT_TRUE(headers.starts_with("Content-Type: text/javascript\r\n")) << headers;
  EXPECT_TRUE(headers.contains(std::string("\r\nContent-Security-Policy: ") + kContentSecurityPolicy + "\r\n")) << headers;
  // An empty line would end the headers early; a bare LF or a trailing break
  // would be read differently by different parsers.
  EXPECT_FALSE(headers.contains("\r\n\r\n"));
  EXPECT_FALSE(headers.ends_with("\n"));
  for (std::size_t at = headers.find('\n'); at != std::string::npos; at = headers.find('\n', at + 1)) {
    EXPECT_EQ(headers[at - 1], '\r') << "line break without CR at " << at;
  }
}

// Edge holds our callbacks by reference count and calls them through the
// interface: a miscount either leaks the view's state or frees it under Edge.
TEST(WebView2Com, HandlersCountReferencesAndAnswerForTheirInterfaceOnly) {
  auto alive = std::make_shared<int>(0);
  std::vector<BOOL> calls;
  {
    Com<ICoreWebView2TrySuspendCompletedHandler> callback = handler<ICoreWebView2TrySuspendCompletedHandler>(
        IID_ICoreWebView2TrySuspendCompletedHandler, [alive, &calls](HRESULT result, BOOL suspended) {
          calls.push_back(SUCCEEDED(result) && suspended);
          return S_OK;
        });
    EXPECT_EQ(alive.use_count(), 2);

    Com<IUnknown> unknown = callback.query<IUnknown>(IID_IUnknown);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(static_cast<void*>(unknown.get()), static_cast<void*>(callback.get()));
    EXPECT_FALSE(callback.query<ICoreWebView2ExecuteScriptCompletedHandler>(IID_ICoreWebView2ExecuteScriptCompletedHandler));
    Com<ICoreWebView2TrySuspendCompletedHandler> again =
        callback.query<ICoreWebView2TrySuspendCompletedHandler>(IID_ICoreWebView2TrySuspendCompletedHandler);
    ASSERT_TRUE(again);

    EXPECT_EQ(again->Invoke(S_OK, TRUE), S_OK);
    callback.reset();
    unknown.reset();
    EXPECT_EQ(alive.use_count(), 2) << "freed while a reference is held";
    again->Invoke(E_FAIL, TRUE);
  }
  EXPECT_EQ(alive.use_count(), 1) << "not freed with its last reference";
  EXPECT_EQ(calls, (std::vector<BOOL>{TRUE, FALSE}));
}

TEST(WebView2PendingCalls, KeepCallsInOrderUntilThePageOpens) {
  PendingCalls calls;
  std::vector<std::string> log;
  calls.run_or_keep([&] { log.push_back("first"); });
  calls.run_or_keep([&] { log.push_back("second"); });
  EXPECT_TRUE(log.empty());
  calls.open([&] {
    log.push_back("opened");
    calls.run_or_keep([&] { log.push_back("asked when told"); });
  });
  calls.run_or_keep([&] { log.push_back("later"); });
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "opened", "asked when told", "later"}));
}

TEST(WebView2PendingCalls, NothingRunsOnceTheViewEnded) {
  PendingCalls calls;
  std::vector<std::string> log;
  calls.run_or_keep([&] { log.push_back("fails"); calls.end(); });
  calls.run_or_keep([&] { log.push_back("after the failure"); });
  calls.open([&] { log.push_back("opened"); });
  calls.run_or_keep([&] { log.push_back("later"); });
  calls.open([&] { log.push_back("opened again"); });
  EXPECT_EQ(log, (std::vector<std::string>{"fails"}));
  EXPECT_TRUE(calls.ended());
}

TEST(WebView2Loader, SitsBesideTheProgramAndLoads) {
  EXPECT_TRUE(std::filesystem::exists(test_directory() / kWebView2LoaderFile));
  const auto loader = WebView2Loader::load();
  EXPECT_TRUE(loader.has_value()) << loader.error().message;
}

// What a window does with a view: counts what it is told and when.
struct Recorder {
  int ready = 0;
  std::vector<std::string> failures;
  std::vector<std::string> messages;

  WebViewEvents events() {
    return {.ready = [this] { ++ready; },
            .message = [this](std::string json) { messages.push_back(std::move(json)); },
            .reloading = {},
            .failed = [this](std::string error) { failures.push_back(std::move(error)); }};
  }
};

// Runs the thread's message loop until `done` holds or the time is up.
template <class Done>
bool pump_until(Done done, DWORD timeout_ms = 20000) {
  const ULONGLONG end = GetTickCount64() + timeout_ms;
  while (!done()) {
    const ULONGLONG now = GetTickCount64();
    if (now >= end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(end - now, 50)), QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

// Pumps for a while to give late callbacks their chance.
void pump_for(DWORD ms) { pump_until([] { return false; }, ms); }

class WebView2EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::can_create_windows()) GTEST_SKIP() << "no display";
    parent_ = CreateWindowExW(0, L"STATIC", L"view parent", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
  }
  void TearDown() override {
    if (parent_ != nullptr) DestroyWindow(parent_);
  }

  WebViewSetup setup() const {
    return {.parent = parent_, .init_script = "window.__HOURLOOM__ = {label: \"main\"};", .background = RGB(0x15, 0x16, 0x1c)};
  }

  HWND parent_ = nullptr;
};

struct MissingCase {
  const char* name;
  bool with_loader;
  const char* expected;  // part of the text the user reads
};

// Edge's runtime cannot be installed under Wine: what the program finds
// there is what a Windows computer without the runtime shows.
TEST_F(WebView2EngineTest, WithoutTheRuntimeTellsTheUserWhatIsMissing) {
  const TempDir empty;
  const MissingCase cases[] = {
      {"no loader beside the program", false, "WebView2Loader.dll"},
      {"no runtime", true, "Microsoft Edge WebView2 Runtime"},
  };
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto engine = c.with_loader ? make_webview2_engine(kAssets) : make_webview2_engine(kAssets, empty.path());
    if (c.with_loader && WebView2Loader::load().value()->runtime_version()) GTEST_SKIP() << "a WebView2 runtime is installed";

    const Result<void> available = engine->check_available();
    ASSERT_FALSE(available.has_value());
    EXPECT_TRUE(available.error().message.contains(c.expected)) << available.error().message;
    if (c.with_loader) {
      EXPECT_TRUE(available.error().message.contains("needs")) << available.error().message;
      EXPECT_TRUE(available.error().message.contains("https://developer.microsoft.com/microsoft-edge/webview2/"))
          << available.error().message;
    }

    // A window made anyway hears why, from the message loop, and only once;
    // what it asked of the view meanwhile is dropped.
    Recorder recorder;
    auto view = engine->create_view(setup(), recorder.events());
    ASSERT_NE(view, nullptr);
    view->post_message(R"({"id":1,"ok":null})");
    view->execute_script("1");
    view->set_visible(false);
    view->set_color_scheme(ColorScheme::dark, RGB(0, 0, 0));
    view->fit_to_parent();
    EXPECT_TRUE(recorder.failures.empty()) << "reported from inside create_view";
    ASSERT_TRUE(pump_until([&] { return !recorder.failures.empty(); }));
    pump_for(200);
    ASSERT_EQ(recorder.failures.size(), 1u);
    EXPECT_TRUE(recorder.failures[0].contains(c.expected)) << recorder.failures[0];
    EXPECT_EQ(recorder.ready, 0);
    EXPECT_TRUE(recorder.messages.empty());
    view->post_message("{}");  // a failed view stays inert
  }
}

std::filesystem::path known_folder(REFKNOWNFOLDERID id) {
  PWSTR folder = nullptr;
  std::filesystem::path path;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &folder))) path = folder;
  CoTaskMemFree(folder);
  return path;
}

// A runtime installed while Hourloom runs is found by the next window.
TEST_F(WebView2EngineTest, AFailedStartIsTriedAgainForTheNextWindow) {
  auto engine = make_webview2_engine(kAssets);
  if (engine->check_available()) GTEST_SKIP() << "a WebView2 runtime is installed";
  const std::filesystem::path data = known_folder(FOLDERID_LocalAppData) / L"org.hourloom.Hourloom" / L"WebView2";
  Recorder first;
  Recorder second;
  auto first_view = engine->create_view(setup(), first.events());
  ASSERT_TRUE(pump_until([&] { return !first.failures.empty(); }));
  // Each start prepares Edge's folder first: its return shows a new start.
  std::filesystem::remove_all(data);
  auto second_view = engine->create_view(setup(), second.events());
  ASSERT_TRUE(pump_until([&] { return !second.failures.empty(); }));
  EXPECT_EQ(first.failures, second.failures);
  EXPECT_TRUE(std::filesystem::is_directory(data));
}

// Edge's caches are large and tied to this computer: they must not travel
// with a roaming profile, unlike Hourloom's own data.
TEST_F(WebView2EngineTest, KeepsEdgesFilesInTheLocalApplicationDataFolder) {
  const std::filesystem::path local = known_folder(FOLDERID_LocalAppData) / L"org.hourloom.Hourloom" / L"WebView2";
  const std::filesystem::path roaming = known_folder(FOLDERID_RoamingAppData) / L"org.hourloom.Hourloom" / L"WebView2";
  ASSERT_NE(local, roaming);
  std::filesystem::remove_all(local);
  std::filesystem::remove_all(roaming);
  auto engine = make_webview2_engine(kAssets);
  Recorder recorder;
  auto view = engine->create_view(setup(), recorder.events());
  pump_until([&] { return recorder.ready > 0 || !recorder.failures.empty(); });
  EXPECT_TRUE(std::filesystem::is_directory(local));
  EXPECT_FALSE(std::filesystem::exists(roaming));
}

TEST_F(WebView2EngineTest, AViewClosedBeforeItStartedHearsNothing) {
  auto engine = make_webview2_engine(kAssets);
  Recorder recorder;
  engine->create_view(setup(), recorder.events()).reset();
  pump_for(500);
  EXPECT_TRUE(recorder.failures.empty());
  EXPECT_EQ(recorder.ready, 0);
}


// ---- the engine over the tests' own WebView2Loader.dll ------------------------

using testing::StandIn;
using testing::StandInScript;

// Loaded once for the whole run and never let go: its message window must
// outlive every view. The engine's own LoadLibrary of the same file gets
// this module.
StandIn* stand_in() {
  static StandIn* const instance = [] {
    const std::filesystem::path file = test_directory() / L"stand_in" / kWebView2LoaderFile;
    HMODULE module = LoadLibraryW(file.c_str());
    if (module == nullptr) return static_cast<StandIn*>(nullptr);
    auto entry = reinterpret_cast<testing::StandInEntry>(reinterpret_cast<void*>(GetProcAddress(module, testing::kStandInEntry)));
    return entry != nullptr ? entry() : nullptr;
  }();
  return instance;
}

// One window as the program makes it, over the engine as the program loads
// it, with the stand-in in the place of Edge's runtime.
struct EngineRun {
  explicit EngineRun(const WindowSpec& spec)
      : engine(make_webview2_engine(kAssets, test_directory() / L"stand_in")),
        window(spec, *engine, events(), std::chrono::milliseconds(10)) {}

  PageWindowEvents events() {
    PageWindowEvents events;
    events.start_script = [this](const std::string&) { return script; };
    events.color_scheme = [] { return ColorScheme::dark; };
    events.command = [this](PageWindow&, PageMessage) { ++commands; };
    events.close_requested = [this](std::string_view) {  // as the program's windows: a close hides
      window.hide();
      return true;
    };
    return events;
  }

  std::vector<std::string> calls() const {
    std::vector<std::string> all;
    for (std::size_t i = 0; i < stand_in()->call_count(); ++i) all.emplace_back(stand_in()->call(i));
    return all;
  }
  int count(std::string_view prefix) const {
    return static_cast<int>(std::ranges::count_if(calls(), [&](const std::string& call) { return call.starts_with(prefix); }));
  }
  bool wait_for(std::string_view prefix, int times = 1) {
    return pump_until([&] { return count(prefix) >= times; });
  }
  // Shows the window and waits for its page to load.
  void show_page() {
    const std::string next = "webview#" + std::to_string(stand_in()->web_views() + 1) + " Navigate";
    window.show();
    ASSERT_TRUE(wait_for(next));
  }
  // Waits for the window to ask for its next view.
  void wait_for_next_page(std::uint64_t after) { ASSERT_TRUE(pump_until([&] { return window.page() > after; })); }

  std::string script = "start 1";
  int commands = 0;
  std::unique_ptr<WebEngine> engine;
  PageWindow window;
};

struct EngineCase {
  const char* name;
  StandInScript script;
  std::function<void(EngineRun&)> act;
  std::vector<std::string> in_order;  // calls (their beginnings) that must come in this order
  std::vector<std::string> never;     // calls (their beginnings) that must not come at all
  bool widget = false;                // the widget's window, else the main one
};

// The primary button held down, as the system's input sees it, away from
// every test window; let go at the end.
class HeldButton {
 public:
  HeldButton() {
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 2, GetSystemMetrics(SM_CYSCREEN) - 2);
    send(MOUSEEVENTF_LEFTDOWN);
  }
  ~HeldButton() { send(MOUSEEVENTF_LEFTUP); }
  HeldButton(const HeldButton&) = delete;
  HeldButton& operator=(const HeldButton&) = delete;

 private:
  static void send(DWORD flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof input);
  }
};

// Asks the window for a drag as the page's request does, with the button
// held, and answers whether the window started the system's move: the
// caption press it posts itself, taken off the queue before the move loop
// would run.
bool fall_back_drag_started(PageWindow& window) {
  HeldButton held;
  if (!pump_until([] { return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0; }, 5000)) {
    ADD_FAILURE() << "the button press never reached the input state";
    return false;
  }
  window.begin_move_drag();
  MSG message{};
  return PeekMessageW(&message, window.handle(), WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_REMOVE) != 0 &&
         message.wParam == HTCAPTION;
}

constexpr int kBrowserExited = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
constexpr int kRendererExited = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
constexpr int kRendererUnresponsive = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
const std::string kDarkBackground = "255,14,15,19";  // the page's dark --bg, opaque

// What the engine must do with WebView2, each row after its documented rule.
TEST(WebView2EngineOverStandIn, KeepsWebView2sDocumentedRules) {
  if (!testing::can_create_windows()) GTEST_SKIP() << "no display";
  ASSERT_NE(stand_in(), nullptr) << "the tests' WebView2Loader.dll is not in stand_in/";
  const EngineCase cases[] = {
      // ICoreWebView2Environment5::add_BrowserProcessExited: a new environment on
      // the same user-data folder must wait for it (other hosts saw 0x800700AA).
      {"a browser exit on a shown window: the next view waits for its end", {},
       [](EngineRun& run) {
         run.show_page();
         const std::uint64_t page = run.window.page();
         ASSERT_TRUE(stand_in()->raise_process_failed(kBrowserExited));
         run.wait_for_next_page(page);
         pump_for(300);
         ASSERT_TRUE(stand_in()->raise_browser_exited(1));
         ASSERT_TRUE(run.wait_for("webview#2 Navigate"));
       },
       {"environment#1 created", "controller#1 Close", "environment#1 BrowserProcessExited", "environment#2 created",
        "webview#2 Navigate"},
       {}},
      // "raised ... on normal shutdown (for example, when all associated
      // WebViews are closed), after all resources have been released
      // (including the user data folder)": until then the environment is
      // kept, and a view asked for meanwhile is made in it.
      {"a normal release followed at once by a show: no new environment before BrowserProcessExited", {},
       [](EngineRun& run) {
         run.show_page();
         run.window.hide();
         ASSERT_TRUE(run.wait_for("controller#1 Close"));
         run.window.show();
         ASSERT_TRUE(run.wait_for("webview#2 Navigate"));
       },
       {"environment#1 created", "controller#1 Close", "environment#1 CreateCoreWebView2ControllerWithOptions",
        "webview#2 Navigate"},
       {"environment#2"}},
      // BrowserProcessExitedEventArgs::BrowserProcessId: an environment "can
      // attach to multiple browser processes throughout its lifetime"; a view
      // made while the browser before still ends may get a new one, and the
      // old one's late end says nothing of it: the new view lives on, and its
      // release still waits for its own browser's end.
      {"a late BrowserProcessExited of the browser before neither ends the new view nor frees the folder", {},
       [](EngineRun& run) {
         run.show_page();
         run.window.hide();
         ASSERT_TRUE(run.wait_for("controller#1 Close"));
         run.window.show();
         ASSERT_TRUE(run.wait_for("webview#2 Navigate"));
         ASSERT_NE(stand_in()->browser_process_of(2), stand_in()->browser_process_of(1));
         ASSERT_TRUE(stand_in()->raise_browser_exited_for(1, stand_in()->browser_process_of(1)));
         pump_for(100);
         EXPECT_EQ(run.count("controller#2 Close"), 0) << "the old browser's end closed the new view";
         run.window.hide();
         ASSERT_TRUE(run.wait_for("controller#2 Close"));
         pump_for(100);
         run.window.show();
         ASSERT_TRUE(run.wait_for("webview#3 Navigate"));
       },
       {"webview#2 Navigate", "environment#1 BrowserProcessExited", "controller#2 Close",
        "environment#1 CreateCoreWebView2ControllerWithOptions", "webview#3 Navigate"},
       {"environment#2"}},
      {"a release whose browser process has ended: the next show starts afresh", {},
       [](EngineRun& run) {
         run.show_page();
         run.window.hide();
         ASSERT_TRUE(run.wait_for("controller#1 Close"));
         ASSERT_TRUE(stand_in()->raise_browser_exited(1));
         pump_for(100);
         run.window.show();
         ASSERT_TRUE(run.wait_for("webview#2 Navigate"));
       },
       {"controller#1 Close", "environment#1 BrowserProcessExited", "environment#2 created", "webview#2 Navigate"},
       {}},
      {"a runtime that cannot report the browser's end: a release lets the environment go", {.browser_exit_event = false},
       [](EngineRun& run) {
         run.show_page();
         run.window.hide();
         ASSERT_TRUE(run.wait_for("controller#1 Close"));
         run.window.show();
         ASSERT_TRUE(run.wait_for("webview#2 Navigate"));
       },
       {"environment#1 created", "controller#1 Close", "environment#2 created", "webview#2 Navigate"},
       {}},
      // RenderProcessExited: "You can use the Reload method to try to recover".
      {"a render-process exit after the view state changed: the new start script replaces the old before Reload", {},
       [](EngineRun& run) {
         run.show_page();
         run.script = "start 2";
         ASSERT_TRUE(stand_in()->raise_process_failed(kRendererExited));
         ASSERT_TRUE(run.wait_for("webview#1 Reload"));
       },
       {"webview#1 AddScriptToExecuteOnDocumentCreated script#1 start 1", "webview#1 Navigate",
        "webview#1 AddScriptToExecuteOnDocumentCreated script#2 start 2",
        "webview#1 RemoveScriptToExecuteOnDocumentCreated script#1", "webview#1 Reload"},
       {}},
      // RenderProcessUnresponsive is raised "every few seconds until the
      // process becomes responsive again": a few in a row, with no word
      // from the page between them, reload it.
      {"an unresponsive renderer reported several times in a row: reload", {},
       [](EngineRun& run) {
         run.show_page();
         for (int i = 0; i < 2; ++i) stand_in()->raise_process_failed(kRendererUnresponsive);
         stand_in()->raise_web_message(L"https://hourloom.localhost/", LR"({"id":1,"cmd":"get_status","args":{}})");
         for (int i = 0; i < 2; ++i) stand_in()->raise_process_failed(kRendererUnresponsive);
         pump_for(100);
         ASSERT_EQ(run.count("webview#1 Reload"), 0) << "reloaded a page that still answers";
         stand_in()->raise_process_failed(kRendererUnresponsive);
         ASSERT_TRUE(run.wait_for("webview#1 Reload"));
       },
       {"webview#1 Navigate", "webview#1 Reload"},
       {}},
      // ICoreWebView2ControllerOptions3::DefaultBackgroundColor: the colour
      // from the first frame on; a runtime without it gets the controller's.
      {"the controller is made with the theme's background (options 3)", {},
       [](EngineRun& run) { run.show_page(); },
       {"options#1 put_DefaultBackgroundColor " + kDarkBackground, "environment#1 CreateCoreWebView2ControllerWithOptions",
        "webview#1 Navigate"},
       {"environment#1 CreateCoreWebView2Controller "}},
      {"the controller gets the theme's background where options lack it (controller 2)",
       {.controller_options = false},
       [](EngineRun& run) { run.show_page(); },
       {"environment#1 CreateCoreWebView2Controller", "controller#1 put_DefaultBackgroundColor " + kDarkBackground,
        "webview#1 Navigate"},
       {"options#", "environment#1 CreateCoreWebView2ControllerWithOptions"}},
      // ICoreWebView2Controller::IsVisible: "set IsVisible to false when the
      // app window is minimized".
      {"minimise and restore switch IsVisible", {},
       [](EngineRun& run) {
         run.show_page();
         ShowWindow(run.window.handle(), SW_MINIMIZE);
         ASSERT_TRUE(run.wait_for("controller#1 put_IsVisible 0"));
         ShowWindow(run.window.handle(), SW_RESTORE);
         ASSERT_TRUE(run.wait_for("controller#1 put_IsVisible 1", 2));
       },
       {"webview#1 Navigate", "controller#1 put_IsVisible 0", "controller#1 put_IsVisible 1"},
       {}},
      // ICoreWebView2Controller::MoveFocus: a hosted view does not take the
      // focus when its window is activated; the programmatic reason keeps
      // the page's own element focused.
      {"MoveFocus with the programmatic reason on show and on activation", {},
       [](EngineRun& run) {
         run.show_page();
         ASSERT_TRUE(run.wait_for("controller#1 MoveFocus 0"));
         const int before = run.count("controller#1 MoveFocus");
         SendMessageW(run.window.handle(), WM_ACTIVATE, WA_CLICKACTIVE, 0);
         ASSERT_TRUE(run.wait_for("controller#1 MoveFocus 0", before + 1));
       },
       {"webview#1 Navigate", "controller#1 MoveFocus 0"},
       {"controller#1 MoveFocus 1", "controller#1 MoveFocus 2"}},
      {"after the session ends a browser exit on a shown window makes no new view", {},
       [](EngineRun& run) {
         run.show_page();
         run.window.end_session();
         ASSERT_TRUE(stand_in()->raise_process_failed(kBrowserExited));
         ASSERT_TRUE(stand_in()->raise_browser_exited(1));
         pump_for(300);
       },
       {"controller#1 Close"},
       {"environment#2", "webview#2"}},
      // ICoreWebView2Settings9::IsNonClientRegionSupportEnabled: `app-region:
      // drag` regions are "treated like the window's title bar, supporting
      // dragging of the entire WebView and its host app window", from "the
      // next navigation" on: set before the page navigates. The runtime then
      // moves the widget from the press on; the page's own request to start
      // a drag, which would test a button that may be up again (or a pen's,
      // which GetAsyncKeyState does not see), is left alone.
      {"settings 9: the page's draggable region moves the widget, and its drag request is left alone", {},
       [](EngineRun& run) {
         run.show_page();
         EXPECT_TRUE(run.window.view()->drags_window());
         EXPECT_FALSE(fall_back_drag_started(run.window)) << "a second move over the runtime's";
         // "a double click will trigger maximizing": a widget has no such state.
         SendMessageW(run.window.handle(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
         EXPECT_FALSE(IsZoomed(run.window.handle()));
       },
       {"settings#1 put_IsNonClientRegionSupportEnabled 1", "webview#1 Navigate"},
       {},
       true},
      {"a runtime without settings 9: the page's drag request moves the widget", {.non_client_regions = false},
       [](EngineRun& run) {
         run.show_page();
         EXPECT_FALSE(run.window.view()->drags_window());
         EXPECT_TRUE(fall_back_drag_started(run.window));
       },
       {"webview#1 Navigate"},
       {"settings#1 put_IsNonClientRegionSupportEnabled"},
       true},
      {"a view that never became ready is made again", {.failing_controllers = 1},
       [](EngineRun& run) {
         run.window.show();
         ASSERT_TRUE(run.wait_for("webview#1 Navigate"));
       },
       {"environment#1 CreateCoreWebView2ControllerWithOptions", "environment#1 CreateCoreWebView2ControllerWithOptions",
        "webview#1 Navigate"},
       {"environment#2"}},
  };
  for (const EngineCase& c : cases) {
    SCOPED_TRACE(c.name);
    stand_in()->reset(c.script);
    std::vector<std::string> calls;
    {
      EngineRun run(c.widget ? widget_window_spec() : main_window_spec());
      c.act(run);
      calls = run.calls();
    }
    pump_for(50);  // what the window's end left behind
    std::string log;
    for (const std::string& call : calls) log += "\n  " + call;
    auto at = calls.begin();
    for (const std::string& expected : c.in_order) {
      at = std::find_if(at, calls.end(), [&](const std::string& call) { return call.starts_with(expected); });
      EXPECT_NE(at, calls.end()) << "missing or out of order: " << expected << "\ncalls:" << log;
      if (at == calls.end()) break;
      ++at;
    }
    for (const std::string& unwanted : c.never) {
      EXPECT_TRUE(std::ranges::none_of(calls, [&](const std::string& call) { return call.starts_with(unwanted); }))
          << "unwanted: " << unwanted << "\ncalls:" << log;
    }
    EXPECT_TRUE(std::ranges::none_of(calls, [](const std::string& call) { return call.contains("(not scripted)"); }))
        << "a call the stand-in has no script for\ncalls:" << log;
  }
}


// WS_EX_NOACTIVATE stops only a click on the widget's own window from
// activating it; WebView2's content window takes the focus on a click and
// activates its top-level window (reported by other hosts). Hourloom in
// front would be tracked instead of the user's application: WM_ACTIVATE
// names the window that had the activation, and it gets it back.
TEST(WebView2EngineOverStandIn, AnActivatedWidgetHandsTheActivationBack) {
  if (!testing::can_create_windows()) GTEST_SKIP() << "no display";
  ASSERT_NE(stand_in(), nullptr);
  stand_in()->reset({});
  HWND other = CreateWindowExW(0, L"STATIC", L"the user's application", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 200,
                               nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  SetForegroundWindow(other);
  ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == other; }));
  {
    EngineRun run(widget_window_spec());
    run.show_page();
    EXPECT_EQ(GetForegroundWindow(), other) << "shown with activation";
    int activations = 0;
    for (int i = 0; i < 2; ++i) {  // as a click into the view would, twice
      SetForegroundWindow(run.window.handle());
      if (GetForegroundWindow() == run.window.handle()) ++activations;
      EXPECT_TRUE(pump_until([&] { return GetForegroundWindow() == other; })) << "the widget kept the activation";
    }
    EXPECT_GT(activations, 0) << "the widget was never activated: nothing was shown";
    EXPECT_EQ(run.count("controller#1 MoveFocus"), 0) << "the widget's page took the keyboard focus";
  }
  DestroyWindow(other);
}

}  // namespace
}  // namespace hourloom::win32
