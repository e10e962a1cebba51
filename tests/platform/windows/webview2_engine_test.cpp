#include "platform/windows/webview2_engine.hpp"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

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
    view->set_color_scheme(ColorScheme::dark);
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

}  // namespace
}  // namespace hourloom::win32
