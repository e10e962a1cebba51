#include "platform/windows/webview2_engine.hpp"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <WebView2.h>

#include <deque>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/app/application.hpp"
#include "core/text_utf16.hpp"
#include "platform/windows/webview2_calls.hpp"
#include "platform/windows/webview2_com.hpp"
#include "platform/windows/webview2_loader.hpp"
#include "platform/windows/webview2_page.hpp"

namespace hourloom::win32 {
namespace {

// Runs calls later from the thread's message loop. A result known at once
// (a call that failed before it started anything) still reaches the window
// the way every other result does: never from inside the call that asked.
class Deferred {
 public:
  Deferred() {
    static const ATOM window_class = [] {
      WNDCLASSEXW description{};
      description.cbSize = sizeof description;
      description.lpfnWndProc = &Deferred::procedure;
      description.hInstance = GetModuleHandleW(nullptr);
      description.lpszClassName = L"HourloomWebView2Calls";
      return RegisterClassExW(&description);
    }();
    window_ = CreateWindowExW(0, MAKEINTATOM(window_class), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (window_ != nullptr) SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  Deferred(const Deferred&) = delete;
  Deferred& operator=(const Deferred&) = delete;
  ~Deferred() {
    if (window_ != nullptr) DestroyWindow(window_);
  }

  void post(std::function<void()> call) {
    calls_.push_back(std::move(call));
    if (calls_.size() == 1 && window_ != nullptr) PostMessageW(window_, kRun, 0, 0);
  }

 private:
  static constexpr UINT kRun = WM_APP;

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kRun) {
      auto* self = reinterpret_cast<Deferred*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      // A call may end the engine and this object with it: nothing of it is
      // touched once the calls are taken.
      if (self != nullptr) {
        for (auto& call : std::exchange(self->calls_, {})) call();
      }
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  HWND window_ = nullptr;
  std::deque<std::function<void()>> calls_;
};

class Environment;

// What the engine and its views share; the views keep it alive.
struct EngineState {
  AssetTable assets;
  Result<std::shared_ptr<const WebView2Loader>> loader;
  Deferred deferred;
  // The environment views are made in. Edge ends its browser process some
  // time after the last view has closed, and a new environment on the same
  // user-data folder before that process has reported its end meets it and
  // its locked files (other hosts saw 0x800700AA): the environment is kept
  // past its last view until then, and a view made meanwhile reuses it.
  std::shared_ptr<Environment> current;
  // An environment whose browser process ended unexpectedly and has not yet
  // reported its exit: the next environment starts after that.
  std::shared_ptr<Environment> ending;
};

Result<std::wstring> user_data_folder() {
  PWSTR local = nullptr;
  const HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local);
  if (FAILED(found)) {
    CoTaskMemFree(local);
    return fail(webview2_error_text("The local application data folder could not be found", found));
  }
  // Edge's caches are large and belong to this computer: they stay out of the roaming profile.
  std::filesystem::path folder = std::filesystem::path(local) / utf8_to_utf16(kAppIdentifier) / L"WebView2";
  CoTaskMemFree(local);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail("The folder " + utf16_to_utf8(folder.wstring()) + " could not be created: " + error.message());
  return folder.wstring();
}

// One browser environment for all views, started by the first of them.
class Environment : public std::enable_shared_from_this<Environment> {
 public:
  using Waiter = std::function<void(const Result<Com<ICoreWebView2Environment>>&)>;

  explicit Environment(std::shared_ptr<EngineState> state) : state_(std::move(state)) {}
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  // Starts once the browser process of a lost environment before it has
  // reported its end.
  static std::shared_ptr<Environment> start(const std::shared_ptr<EngineState>& state) {
    auto environment = std::make_shared<Environment>(state);
    std::weak_ptr<Environment> weak = environment;
    auto launch = [weak] {
      if (auto self = weak.lock()) self->launch();
    };
    if (state->ending) {
      state->ending->after_browser_ended(std::move(launch));
    } else {
      state->deferred.post(std::move(launch));
    }
    return environment;
  }

  void after_browser_ended(std::function<void()> then) {
    if (browser_ended_ || !watching_) return state_->deferred.post(std::move(then));
    after_end_.push_back(std::move(then));
  }

  bool failed() const { return result_ && !result_->has_value(); }

  // Edge's browser process ended: the views made so far are gone with it, and
  // the next view starts a new environment once that process has gone.
  void lose(const std::string& why) {
    result_ = fail(why);
    if (watching_ && !browser_ended_) state_->ending = shared_from_this();
  }

  // `waiter` runs once the environment exists or could not be made, from
  // the message loop.
  void when_ready(Waiter waiter) {
    if (!result_) return waiters_.push_back(std::move(waiter));
    state_->deferred.post([waiter = std::move(waiter), result = *result_] { waiter(result); });
  }

  void add_view() {
    // A view on an environment whose views have all gone may get a browser
    // process of its own, while the one before still ends.
    if (views_++ == 0) {
      browser_ended_ = false;
      earlier_browser_ = std::exchange(browser_, 0);
    }
  }

  // The browser process a view of this environment runs in, once known.
  void bind_browser(UINT32 process) {
    if (process != 0) browser_ = process;
  }

  // The last view has gone: nothing of Edge needs to run any more. The
  // environment is let go once its browser process has reported its end,
  // or at once when the runtime cannot report it.
  void remove_view() {
    if (--views_ > 0) return;
    if (!watching_ || browser_ended_ || !result_) release_if_idle();
  }

 private:
  void launch() {
    const auto folder = user_data_folder();
    if (!folder) return finish(pass_on(folder));
    std::weak_ptr<Environment> weak = weak_from_this();
    auto created = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [weak](HRESULT result, ICoreWebView2Environment* created_environment) -> HRESULT {
          // Nobody waits any more when the last view went first: the reference
          // lent here is the only one, and Edge's processes end with it.
          if (auto self = weak.lock()) self->finish(environment_result(result, created_environment));
          return S_OK;
        });
    const HRESULT started = (*state_->loader)->create_environment(folder->c_str(), created.get());
    if (FAILED(started)) finish(environment_result(started, nullptr));
  }

  // Let go from the message loop: never from inside one of Edge's calls
  // into this environment.
  void release_if_idle() {
    state_->deferred.post([state = state_, self = shared_from_this()] {
      if (self->views_ == 0 && state->current == self) state->current.reset();
    });
  }

  static Result<Com<ICoreWebView2Environment>> environment_result(HRESULT result, ICoreWebView2Environment* created) {
    // The loader finds no runtime: the user needs to install it, not a code.
    if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return fail(webview2_runtime_missing_message());
    if (FAILED(result)) return fail(webview2_error_text("Microsoft Edge WebView2 could not start", result));
    if (created == nullptr) return fail(webview2_error_text("Microsoft Edge WebView2 could not start", E_POINTER));
    return Com<ICoreWebView2Environment>::share(created);
  }

  void finish(Result<Com<ICoreWebView2Environment>> result) {
    if (result) watch_browser(*result);
    result_ = std::move(result);
    for (auto& waiter : std::exchange(waiters_, {})) when_ready(std::move(waiter));
  }

  void watch_browser(const Com<ICoreWebView2Environment>& environment) {
    auto watchable = environment.query<ICoreWebView2Environment5>(IID_ICoreWebView2Environment5);
    if (!watchable) return;  // a runtime that cannot tell: nothing to wait for
    std::weak_ptr<Environment> weak = weak_from_this();
    EventRegistrationToken token{};
    const HRESULT added = watchable->add_BrowserProcessExited(
        handler<ICoreWebView2BrowserProcessExitedEventHandler>(
            IID_ICoreWebView2BrowserProcessExitedEventHandler,
            [weak](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs* args) -> HRESULT {
              UINT32 process = 0;
              if (args != nullptr && FAILED(args->get_BrowserProcessId(&process))) process = 0;
              if (auto self = weak.lock()) self->on_browser_ended(process);
              return S_OK;
            })
            .get(),
        &token);
    watching_ = SUCCEEDED(added);
  }

  void on_browser_ended(UINT32 process) {
    // "An environment can attach to multiple browser processes throughout
    // its lifetime": the late end of the one before the current views' own
    // neither frees the folder for a new environment nor ends these views.
    const bool earlier = process != 0 && process != browser_ && (browser_ != 0 || process == earlier_browser_);
    if (earlier) return;
    browser_ended_ = true;
    for (auto& then : std::exchange(after_end_, {})) state_->deferred.post(std::move(then));
    if (state_->ending.get() == this) {
      // Let go from the loop, not inside this event of its own.
      state_->deferred.post([kept = std::move(state_->ending)] {});
    }
    if (views_ == 0) release_if_idle();
  }

  std::shared_ptr<EngineState> state_;
  std::optional<Result<Com<ICoreWebView2Environment>>> result_;
  std::vector<Waiter> waiters_;
  int views_ = 0;
  bool watching_ = false;       // the runtime reports the browser process's end
  bool browser_ended_ = false;  // since the last view was added
  UINT32 browser_ = 0;          // the views' browser process, 0 while unknown
  UINT32 earlier_browser_ = 0;  // the one before, which may still report its end
  std::vector<std::function<void()>> after_end_;
};

COREWEBVIEW2_PREFERRED_COLOR_SCHEME preferred_color_scheme(ColorScheme scheme) {
  switch (scheme) {
    case ColorScheme::light:
      return COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT;
    case ColorScheme::dark:
      return COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK;
    case ColorScheme::system:
      break;
  }
  return COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO;
}

std::string take_string(CoTaskString& text) { return text.get() == nullptr ? std::string() : utf16_to_utf8(text.get()); }

// About ten seconds of a page that does not answer.
constexpr int kUnresponsiveReportsBeforeReload = 3;

// One view's state, shared with the callbacks WebView2 holds, which see it
// through weak references: a view closed while Edge still works on it
// simply stops hearing back.
class ViewCore : public std::enable_shared_from_this<ViewCore> {
 public:
  ViewCore(std::shared_ptr<EngineState> state, std::shared_ptr<Environment> environment, WebViewSetup setup,
           WebViewEvents events)
      : state_(std::move(state)),
        environment_(std::move(environment)),
        setup_(std::move(setup)),
        events_(std::move(events)),
        color_scheme_(setup_.color_scheme) {
    if (environment_) environment_->add_view();
  }
  ViewCore(const ViewCore&) = delete;
  ViewCore& operator=(const ViewCore&) = delete;
  ~ViewCore() {
    close();
    if (environment_) environment_->remove_view();
  }

  void start() {
    std::weak_ptr<ViewCore> weak = weak_from_this();
    environment_->when_ready([weak](const Result<Com<ICoreWebView2Environment>>& environment) {
      if (auto self = weak.lock()) self->on_environment(environment);
    });
  }

  // The view's end, by its owner or by a failure: Edge lets go of it, and
  // nothing more reaches the window.
  void close() {
    calls_.end();
    if (controller_) controller_->Close();
    webview_.reset();
    controller_.reset();
  }

  void when_ready(std::function<void()> call) { calls_.run_or_keep(std::move(call)); }

  // A message or script the page cannot take (text that is not JSON, a page
  // between two documents) is lost, as on Linux; the view itself is fine.
  void post_message(const std::wstring& json) { webview_->PostWebMessageAsJson(json.c_str()); }
  void execute_script(const std::wstring& script) { webview_->ExecuteScript(script.c_str(), nullptr); }

  void fit_to_parent() {
    RECT bounds{};
    // A minimised window has no client area: the page keeps its last size.
    if (IsIconic(setup_.parent) != 0 || !GetClientRect(setup_.parent, &bounds) || IsRectEmpty(&bounds)) return;
    controller_->put_Bounds(bounds);
    controller_->NotifyParentWindowPositionChanged();
  }

  void set_visible(bool visible) {
    auto suspendable = webview_.query<ICoreWebView2_3>(IID_ICoreWebView2_3);
    if (visible) {
      if (suspendable) suspendable->Resume();
      controller_->put_IsVisible(TRUE);
      return;
    }
    controller_->put_IsVisible(FALSE);
    // Only a hidden view can be suspended; when it cannot (a page still
    // loading, say), hidden is all it is, which costs little.
    if (suspendable) {
      suspendable->TrySuspend(handler<ICoreWebView2TrySuspendCompletedHandler>(
                                  IID_ICoreWebView2TrySuspendCompletedHandler, [](HRESULT, BOOL) { return S_OK; })
                                  .get());
    }
  }

  void set_color_scheme(ColorScheme scheme, COLORREF background) {
    color_scheme_ = scheme;
    setup_.background = background;
    if (auto controller2 = controller_.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
      controller2->put_DefaultBackgroundColor(this->background());
    }
    auto with_profile = webview_.query<ICoreWebView2_13>(IID_ICoreWebView2_13);
    if (!with_profile) return;  // a runtime older than profiles follows the system's scheme
    Com<ICoreWebView2Profile> profile;
    if (SUCCEEDED(with_profile->get_Profile(profile.put())) && profile) {
      profile->put_PreferredColorScheme(preferred_color_scheme(scheme));
    }
  }

  void move_focus() { controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); }
  bool drags_window() const { return drags_window_ && !calls_.ended(); }

  // Closes the view and tells its window why; only the first failure is
  // told, and none after the window closed the view itself.
  void fail(std::string error) {
    if (calls_.ended()) return;
    close();
    if (events_.failed) events_.failed(std::move(error));
  }

 private:
  void on_environment(const Result<Com<ICoreWebView2Environment>>& environment) {
    if (!environment) return fail(environment.error().message);
    std::weak_ptr<ViewCore> weak = weak_from_this();
    auto created = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [weak](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
          if (auto self = weak.lock()) {
            self->on_controller(result, controller);
          } else if (SUCCEEDED(result) && controller != nullptr) {
            controller->Close();  // the view was closed while Edge made it
          }
          return S_OK;
        });
    environment_value_ = *environment;
    HRESULT started = E_NOINTERFACE;
    // The background is the view's before it paints anything: set on the
    // controller afterwards, the first frames would still be white.
    if (auto options = controller_options()) {
      auto with_options = environment_value_.query<ICoreWebView2Environment10>(IID_ICoreWebView2Environment10);
      started = with_options->CreateCoreWebView2ControllerWithOptions(setup_.parent, options.get(), created.get());
    } else {
      started = environment_value_->CreateCoreWebView2Controller(setup_.parent, created.get());
    }
    // Still from the message loop: on_environment never runs inside create_view.
    if (FAILED(started)) fail(webview2_error_text("The window's web view could not be created", started));
  }

  COREWEBVIEW2_COLOR background() const {
    return COREWEBVIEW2_COLOR{255, GetRValue(setup_.background), GetGValue(setup_.background), GetBValue(setup_.background)};
  }

  // Null where the runtime is older than controller options with a background.
  Com<ICoreWebView2ControllerOptions> controller_options() {
    auto with_options = environment_value_.query<ICoreWebView2Environment10>(IID_ICoreWebView2Environment10);
    if (!with_options) return {};
    Com<ICoreWebView2ControllerOptions> options;
    if (FAILED(with_options->CreateCoreWebView2ControllerOptions(options.put())) || !options) return {};
    auto options3 = options.query<ICoreWebView2ControllerOptions3>(IID_ICoreWebView2ControllerOptions3);
    if (!options3 || FAILED(options3->put_DefaultBackgroundColor(background()))) return {};
    return options;
  }

  void on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || controller == nullptr) {
      return fail(webview2_error_text("The window's web view could not be created", FAILED(result) ? result : E_POINTER));
    }
    controller_ = Com<ICoreWebView2Controller>::share(controller);
    Com<ICoreWebView2> webview;
    if (const HRESULT got = controller_->get_CoreWebView2(webview.put()); FAILED(got) || !webview) {
      return fail(webview2_error_text("The window's web view could not be created", FAILED(got) ? got : E_POINTER));
    }
    UINT32 browser = 0;
    if (SUCCEEDED(webview->get_BrowserProcessId(&browser))) environment_->bind_browser(browser);
    drags_window_ = configure(webview);
    if (!subscribe(webview)) return;
    webview_ = webview;
    fit_to_parent();
    set_color_scheme(color_scheme_, setup_.background);

    // The page learns its window before any of its scripts runs, so it must
    // not load before the script is in place.
    std::weak_ptr<ViewCore> weak = weak_from_this();
    const HRESULT added = webview_->AddScriptToExecuteOnDocumentCreated(
        utf8_to_utf16(setup_.init_script).c_str(),
        handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            [weak](HRESULT script_result, LPCWSTR id) -> HRESULT {
              if (auto self = weak.lock()) {
                if (SUCCEEDED(script_result) && id != nullptr) self->script_id_ = id;
                self->on_script_added(script_result);
              }
              return S_OK;
            })
            .get());
    if (FAILED(added)) fail(webview2_error_text("The page could not be prepared", added));
  }

  void on_script_added(HRESULT result) {
    if (!webview_) return;
    if (FAILED(result)) return fail(webview2_error_text("The page could not be prepared", result));
    if (!check("The page could not be opened", webview_->Navigate(utf8_to_utf16(kPageUrl).c_str()))) return;
    calls_.open(events_.ready);
  }

  void reload_page() {
    unresponsive_reports_ = 0;
    reload(events_.reloading ? events_.reloading() : setup_.init_script);
  }

  // Loads the page again, starting from `script`. A changed script (the
  // window's view state moved on since the view was made) replaces the old
  // one before the reload; if it cannot be added, the old one stays, so the
  // page at least knows its window.
  void reload(std::string script) {
    if (script == setup_.init_script) {
      webview_->Reload();
      return;
    }
    std::weak_ptr<ViewCore> weak = weak_from_this();
    auto replaced = handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
        [weak, script](HRESULT result, LPCWSTR id) -> HRESULT {
          auto self = weak.lock();
          if (!self || !self->webview_) return S_OK;
          if (SUCCEEDED(result) && id != nullptr) {
            if (!self->script_id_.empty()) self->webview_->RemoveScriptToExecuteOnDocumentCreated(self->script_id_.c_str());
            self->script_id_ = id;
            self->setup_.init_script = script;
          }
          self->webview_->Reload();
          return S_OK;
        });
    if (FAILED(webview_->AddScriptToExecuteOnDocumentCreated(utf8_to_utf16(script).c_str(), replaced.get()))) webview_->Reload();
  }

  // Answers whether the page's draggable regions move the window by themselves.
  static bool configure(const Com<ICoreWebView2>& webview) {
    Com<ICoreWebView2Settings> settings;
    if (FAILED(webview->get_Settings(settings.put())) || !settings) return false;
    // A program's window, not a browser: none of the browser's own tools,
    // pages, keys or dialogs. The context menu stays for text fields only
    // (see subscribe) where the runtime can tell them apart.
    const bool menus_filtered = static_cast<bool>(webview.query<ICoreWebView2_11>(IID_ICoreWebView2_11));
    settings->put_AreDefaultContextMenusEnabled(menus_filtered ? TRUE : FALSE);
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreDefaultScriptDialogsEnabled(FALSE);
    settings->put_IsBuiltInErrorPageEnabled(FALSE);
    if (auto settings3 = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
      settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    }
    if (auto settings4 = settings.query<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4)) {
      settings4->put_IsPasswordAutosaveEnabled(FALSE);
      settings4->put_IsGeneralAutofillEnabled(FALSE);
    }
    if (auto settings5 = settings.query<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5)) {
      settings5->put_IsPinchZoomEnabled(FALSE);
    }
    if (auto settings6 = settings.query<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6)) {
      settings6->put_IsSwipeNavigationEnabled(FALSE);
    }
    // `app-region: drag` makes a part of the page the window's caption: the
    // runtime hit-tests it itself, so a drag starts with the press, whatever
    // the pointer (mouse, touch or pen), and a quick flick is not lost to a
    // round trip through the page. It applies from the next navigation on,
    // and the page has not navigated yet.
    auto settings9 = settings.query<ICoreWebView2Settings9>(IID_ICoreWebView2Settings9);
    return settings9 && SUCCEEDED(settings9->put_IsNonClientRegionSupportEnabled(TRUE));
  }

  bool subscribe(const Com<ICoreWebView2>& webview) {
    std::weak_ptr<ViewCore> weak = weak_from_this();
    EventRegistrationToken token{};

    if (!check("The page's files could not be served",
               webview->AddWebResourceRequestedFilter(utf8_to_utf16(kPageRequestFilter).c_str(),
                                                      COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL))) {
      return false;
    }
    webview->add_WebResourceRequested(
        handler<ICoreWebView2WebResourceRequestedEventHandler>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
              if (auto self = weak.lock()) self->serve(args);
              return S_OK;
            })
            .get(),
        &token);

    webview->add_WebMessageReceived(
        handler<ICoreWebView2WebMessageReceivedEventHandler>(
            IID_ICoreWebView2WebMessageReceivedEventHandler,
            [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
              auto self = weak.lock();
              if (!self || !self->events_.message) return S_OK;
              CoTaskString source;
              CoTaskString json;
              // Only the page itself speaks to the host.
              if (FAILED(args->get_Source(source.put())) || !is_page_url(take_string(source))) return S_OK;
              if (FAILED(args->get_WebMessageAsJson(json.put()))) return S_OK;
              self->unresponsive_reports_ = 0;  // the page speaks: it answers again
              self->events_.message(take_string(json));
              return S_OK;
            })
            .get(),
        &token);

    webview->add_NavigationStarting(
        handler<ICoreWebView2NavigationStartingEventHandler>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
              CoTaskString uri;
              // A link to elsewhere would replace the program's window with a web page.
              if (FAILED(args->get_Uri(uri.put())) || !is_page_url(take_string(uri))) args->put_Cancel(TRUE);
              return S_OK;
            })
            .get(),
        &token);

    webview->add_NewWindowRequested(
        handler<ICoreWebView2NewWindowRequestedEventHandler>(
            IID_ICoreWebView2NewWindowRequestedEventHandler,
            [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
              // Handled without a window to show in: window.open gets null.
              args->put_Handled(TRUE);
              return S_OK;
            })
            .get(),
        &token);

    webview->add_ProcessFailed(
        handler<ICoreWebView2ProcessFailedEventHandler>(
            IID_ICoreWebView2ProcessFailedEventHandler,
            [weak](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
              auto self = weak.lock();
              COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
              if (!self || !self->webview_ || FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
              if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
                const std::string why = "Microsoft Edge WebView2 ended unexpectedly.";
                self->environment_->lose(why);
                self->fail(why);
              } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
                // The browser lives on: a new page asks for the current state itself.
                self->reload_page();
              } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
                // Reported every few seconds for as long as the page does not
                // answer; a page stuck that long is loaded again.
                if (++self->unresponsive_reports_ >= kUnresponsiveReportsBeforeReload) self->reload_page();
              }
              // Other helper processes are restarted by the runtime itself.
              return S_OK;
            })
            .get(),
        &token);

    if (auto webview11 = webview.query<ICoreWebView2_11>(IID_ICoreWebView2_11)) {
      webview11->add_ContextMenuRequested(
          handler<ICoreWebView2ContextMenuRequestedEventHandler>(
              IID_ICoreWebView2ContextMenuRequestedEventHandler,
              [](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) -> HRESULT {
                // Text fields keep cut, copy and paste; elsewhere the menu
                // would only offer to go back or reload the page.
                Com<ICoreWebView2ContextMenuTarget> target;
                BOOL editable = FALSE;
                if (FAILED(args->get_ContextMenuTarget(target.put())) || !target ||
                    FAILED(target->get_IsEditable(&editable)) || !editable) {
                  args->put_Handled(TRUE);
                }
                return S_OK;
              })
              .get(),
          &token);
    }
    return true;
  }

  void serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    Com<ICoreWebView2WebResourceRequest> request;
    CoTaskString uri;
    if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(uri.put()))) return;
    Com<ICoreWebView2WebResourceResponse> response;
    if (const Asset* asset = find_page_asset(state_->assets, take_string(uri))) {
      // The bytes are copied into the stream: the response may outlive this call.
      Com<IStream> content = Com<IStream>::adopt(
          SHCreateMemStream(asset->bytes.data(), static_cast<UINT>(asset->bytes.size())));
      if (!content) return;
      environment_value_->CreateWebResourceResponse(content.get(), 200, L"OK",
                                                    utf8_to_utf16(page_response_headers(*asset)).c_str(),
                                                    response.put());
    } else {
      environment_value_->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"Content-Type: text/plain",
                                                    response.put());
    }
    if (response) args->put_Response(response.get());
  }

  bool check(std::string_view what, HRESULT result) {
    if (SUCCEEDED(result)) return true;
    fail(webview2_error_text(what, result));
    return false;
  }

  std::shared_ptr<EngineState> state_;
  std::shared_ptr<Environment> environment_;
  Com<ICoreWebView2Environment> environment_value_;
  WebViewSetup setup_;
  std::wstring script_id_;  // of the start script in place, to replace it on a reload
  WebViewEvents events_;
  ColorScheme color_scheme_;
  Com<ICoreWebView2Controller> controller_;
  Com<ICoreWebView2> webview_;
  PendingCalls calls_;
  int unresponsive_reports_ = 0;  // in a row, since the page last spoke
  bool drags_window_ = false;     // the runtime moves the window from the page's draggable regions
};

class WebView2View final : public WebView {
 public:
  explicit WebView2View(std::shared_ptr<ViewCore> core) : core_(std::move(core)) {}
  WebView2View(const WebView2View&) = delete;
  WebView2View& operator=(const WebView2View&) = delete;
  ~WebView2View() override { core_->close(); }

  void post_message(std::string_view json) override {
    core_->when_ready([core = core_.get(), json = utf8_to_utf16(json)] { core->post_message(json); });
  }
  void execute_script(std::string_view script) override {
    core_->when_ready([core = core_.get(), script = utf8_to_utf16(script)] { core->execute_script(script); });
  }
  void fit_to_parent() override {
    core_->when_ready([core = core_.get()] { core->fit_to_parent(); });
  }
  void set_visible(bool visible) override {
    core_->when_ready([core = core_.get(), visible] { core->set_visible(visible); });
  }
  void set_color_scheme(ColorScheme scheme, COLORREF background) override {
    core_->when_ready([core = core_.get(), scheme, background] { core->set_color_scheme(scheme, background); });
  }
  void move_focus() override {
    core_->when_ready([core = core_.get()] { core->move_focus(); });
  }
  bool drags_window() const override { return core_->drags_window(); }

 private:
  std::shared_ptr<ViewCore> core_;
};

class WebView2Engine final : public WebEngine {
 public:
  WebView2Engine(AssetTable assets, Result<std::shared_ptr<const WebView2Loader>> loader)
      : state_(std::make_shared<EngineState>(assets, std::move(loader))) {}
  WebView2Engine(const WebView2Engine&) = delete;
  WebView2Engine& operator=(const WebView2Engine&) = delete;
  // The state and its environments hold each other until the engine goes.
  ~WebView2Engine() override {
    state_->current.reset();
    state_->ending.reset();
  }

  Result<void> check_available() override {
    if (!state_->loader) return pass_on(state_->loader);
    const auto version = (*state_->loader)->runtime_version();
    if (!version) return pass_on(version);
    return {};
  }

  std::unique_ptr<WebView> create_view(const WebViewSetup& setup, WebViewEvents events) override {
    std::shared_ptr<Environment> environment = state_->current;
    std::optional<std::string> error;
    if (!state_->loader) {
      error = state_->loader.error().message;
    } else if (!environment || environment->failed()) {
      error = enter_apartment();
      // The first view starts the environment; a failed one is tried again
      // with the next view.
      if (!error) state_->current = environment = Environment::start(state_);
    }
    auto core = std::make_shared<ViewCore>(state_, environment, setup, std::move(events));
    if (error) {
      std::weak_ptr<ViewCore> weak = core;
      state_->deferred.post([weak, message = *error] {
        if (auto self = weak.lock()) self->fail(message);
      });
    } else {
      core->start();
    }
    return std::make_unique<WebView2View>(std::move(core));
  }

 private:
  // WebView2 calls back on the thread that made the view, which must be a
  // single-threaded apartment. The thread stays one for the rest of its life:
  // Edge may still call back after the engine and its last view went.
  std::optional<std::string> enter_apartment() {
    if (com_initialised_) return std::nullopt;
    const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (result == RPC_E_CHANGED_MODE) {
      return webview2_error_text("Microsoft Edge WebView2 needs a single-threaded apartment on the window's thread", result);
    }
    if (FAILED(result)) return webview2_error_text("COM could not be started", result);
    com_initialised_ = true;
    return std::nullopt;
  }

  std::shared_ptr<EngineState> state_;
  bool com_initialised_ = false;
};

}  // namespace

std::unique_ptr<WebEngine> make_webview2_engine(AssetTable assets) {
  return std::make_unique<WebView2Engine>(assets, WebView2Loader::load());
}

std::unique_ptr<WebEngine> make_webview2_engine(AssetTable assets, const std::filesystem::path& loader_folder) {
  return std::make_unique<WebView2Engine>(assets, WebView2Loader::load_from(loader_folder));
}

}  // namespace hourloom::win32
