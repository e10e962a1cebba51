#include "platform/windows/page_window.hpp"

#include <dwmapi.h>
#include <shellscalingapi.h>

#include <cmath>
#include <utility>

#include "core/app/window_layout.hpp"
#include "core/text_utf16.hpp"

namespace hourloom::win32 {
namespace {

constexpr const wchar_t* kClassName = L"HourloomWindow";
constexpr UINT_PTR kReleaseTimer = 1;
// Posted by a view that failed: it is let go once its own call has returned.
constexpr UINT kViewFailed = WM_APP + 1;
// Posted for each message of a page: it is read and run once the engine's
// event handler has returned (see on_page_message).
constexpr UINT kPageMessage = WM_APP + 3;
// Posted when a window that must not be active was activated: it hands the
// activation back to the window named in wparam.
constexpr UINT kHandBackActivation = WM_APP + 4;
// DWM's dark title bar, documented for Windows 11 and Windows 10 20H1 on;
// mingw-w64's header does not name it yet.
constexpr DWORD kUseImmersiveDarkMode = 20;
// The page's corner radius of the expanded widget (its stylesheet's); the
// collapsed pill is rounded to half its height.
constexpr double kPanelCornerRadius = 16;
// How often a view that never became ready is made again before the window
// waits for its next show.
constexpr int kStartRetries = 2;

void register_class() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hIcon = static_cast<HICON>(LoadImageW(window_class.hInstance, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0,
                                                     LR_DEFAULTSIZE | LR_SHARED));
  window_class.lpszClassName = kClassName;
  RegisterClassExW(&window_class);  // fails harmlessly when registered already
}

int to_physical(double logical, UINT dpi) { return static_cast<int>(std::lround(logical * dpi / 96.0)); }

bool high_contrast() {
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof contrast;
  return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) != 0 &&
         (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

// Whether Windows shows apps dark ("system" follows it, as the page does).
bool system_prefers_dark() {
  DWORD light = 1;
  DWORD size = sizeof(light);
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS) {
    return false;
  }
  return light == 0;
}

UINT primary_dpi() {
  UINT x = 96;
  UINT y = 96;
  const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (FAILED(GetDpiForMonitor(primary, MDT_EFFECTIVE_DPI, &x, &y)) || x == 0) return 96;
  return x;
}

}  // namespace

// The page's own colours (its stylesheet's --bg, and --surface for the pill).
COLORREF page_background(ColorScheme scheme, bool pill) {
  // High contrast replaces every colour of the page with the user's own
  // (Edge applies forced colours): the window's background is theirs too.
  if (high_contrast()) return GetSysColor(COLOR_WINDOW);
  const bool dark = scheme == ColorScheme::dark || (scheme == ColorScheme::system && system_prefers_dark());
  if (pill) return dark ? RGB(0x15, 0x16, 0x1c) : RGB(0xff, 0xff, 0xff);
  return dark ? RGB(0x0e, 0x0f, 0x13) : RGB(0xf6, 0xf6, 0xf8);
}

PageWindow::PageWindow(const WindowSpec& spec, WebEngine& engine, PageWindowEvents events,
                       std::chrono::milliseconds release_after)
    : label_(spec.label),
      engine_(engine),
      events_(std::move(events)),
      release_after_(release_after),
      takes_focus_(spec.focused),
      pill_(spec.transparent && !spec.decorations),
      resizable_(spec.resizable),
      created_width_(spec.width),
      created_height_(spec.height),
      min_width_(spec.min_width),
      min_height_(spec.min_height) {
  register_class();
  if (spec.decorations) {
    style_ = WS_OVERLAPPEDWINDOW;
    if (!spec.resizable) style_ &= ~static_cast<DWORD>(WS_THICKFRAME);
    if (!spec.minimizable) style_ &= ~static_cast<DWORD>(WS_MINIMIZEBOX);
    if (!spec.maximizable || !spec.resizable) style_ &= ~static_cast<DWORD>(WS_MAXIMIZEBOX);
  } else {
    style_ = WS_POPUP;
  }
  if (spec.skip_taskbar) ex_style_ |= WS_EX_TOOLWINDOW;
  if (spec.always_on_top) ex_style_ |= WS_EX_TOPMOST;
  if (!spec.focused) ex_style_ |= WS_EX_NOACTIVATE;

  const UINT dpi = primary_dpi();
  const SIZE size = outer_size(spec.width, spec.height, dpi);
  POINT origin{0, 0};
  if (spec.centered) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor) != 0) {
      const RECT& area = monitor.rcWork;
      origin.x = area.left + (area.right - area.left - size.cx) / 2;
      origin.y = area.top + (area.bottom - area.top - size.cy) / 2;
    }
  }
  window_ = CreateWindowExW(ex_style_, kClassName, utf8_to_utf16(spec.title).c_str(), style_, origin.x, origin.y, size.cx,
                            size.cy, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window_ == nullptr) return;
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PageWindow::procedure));
  update_shape();
  apply_frame_theme();
  if (spec.visible) show();
}

bool PageWindow::dark() const {
  const ColorScheme scheme = color_scheme();
  if (high_contrast()) return false;  // the system draws the frame in the user's colours
  return scheme == ColorScheme::dark || (scheme == ColorScheme::system && system_prefers_dark());
}

// The title bar follows the page's theme; a window without one has nothing to change.
void PageWindow::apply_frame_theme() {
  if (window_ == nullptr || (style_ & WS_CAPTION) != WS_CAPTION) return;
  const BOOL use_dark = dark() ? TRUE : FALSE;
  DwmSetWindowAttribute(window_, kUseImmersiveDarkMode, &use_dark, sizeof use_dark);
}

PageWindow::~PageWindow() {
  view_.reset();
  if (window_ != nullptr) {
    KillTimer(window_, kReleaseTimer);
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

UINT PageWindow::dpi() const {
  const UINT value = window_ != nullptr ? GetDpiForWindow(window_) : 0;
  return value != 0 ? value : primary_dpi();
}

// Sizes are the page's: the client area, without the frame.
SIZE PageWindow::outer_size(double width, double height, UINT for_dpi) const {
  RECT rect{0, 0, to_physical(width, for_dpi), to_physical(height, for_dpi)};
  AdjustWindowRectExForDpi(&rect, style_, FALSE, ex_style_, for_dpi);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

void PageWindow::create_view() {
  if (view_ || window_ == nullptr) return;
  ++page_;
  page_events_.page_gone();
  WebViewSetup setup;
  setup.parent = window_;
  if (events_.start_script) setup.init_script = events_.start_script(label_);
  setup.color_scheme = color_scheme();
  setup.background = page_background(setup.color_scheme, pill_);
  WebViewEvents events;
  events.message = [this](std::string json) { queue_page_message(std::move(json)); };
  // The engine's view reloads a page whose process ended; that page has no listeners yet.
  events.ready = [this] {
    view_ready_ = true;
    failed_starts_ = 0;
    page_events_.page_loading();
  };
  // As after any new page: events wait until it speaks, and what the old
  // page asked is neither run nor answered.
  events.reloading = [this] {
    ++page_;
    page_events_.page_loading();
    return events_.start_script ? events_.start_script(label_) : std::string();
  };
  events.failed = [this](std::string error) {
    OutputDebugStringW(utf8_to_utf16("Hourloom: the page could not be shown: " + error + "\n").c_str());
    PostMessageW(window_, kViewFailed, static_cast<WPARAM>(page_), view_ready_ ? 1 : 0);
  };
  view_ready_ = false;
  view_ = engine_.create_view(setup, std::move(events));
}

ColorScheme PageWindow::color_scheme() const { return events_.color_scheme ? events_.color_scheme() : ColorScheme::system; }

// A colour-keyed layered window would pass every click on its keyed pixels
// to the window beneath, and a transparent view shows exactly those there:
// the pill is opaque instead, and its window cut to its rounded shape, so
// that only the corners outside it let clicks through. Redone on every
// resize, as the widget opens into its panel and closes again.
void PageWindow::update_shape() {
  if (!pill_ || window_ == nullptr) return;
  RECT client{};
  GetClientRect(window_, &client);
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  if (width <= 0 || height <= 0) return;
  const UINT for_dpi = dpi();
  const int collapsed = to_physical(kWidgetCollapsedHeight, for_dpi);
  const int radius = height <= collapsed ? height / 2 : to_physical(kPanelCornerRadius, for_dpi);
  // The region's right and bottom edges are outside it.
  HRGN shape = CreateRoundRectRgn(0, 0, width + 1, height + 1, 2 * radius, 2 * radius);
  if (shape != nullptr && SetWindowRgn(window_, shape, TRUE) == 0) DeleteObject(shape);  // owned by the system once set
}

void PageWindow::release_view() {
  KillTimer(window_, kReleaseTimer);
  if (!view_) return;
  view_.reset();
  page_events_.page_gone();
  // A size the program gave the window followed its page (the widget opened
  // into its panel); the next page starts as a window is made.
  if (!resizable_) set_size(created_width_, created_height_);
}

void PageWindow::show() {
  if (window_ == nullptr) return;
  KillTimer(window_, kReleaseTimer);
  failed_starts_ = 0;
  create_view();
  if (view_) view_->set_visible(true);
  ShowWindow(window_, takes_focus_ ? SW_SHOW : SW_SHOWNOACTIVATE);
  focus_page();
}

void PageWindow::focus_page() {
  if (takes_focus_ && view_ && IsWindowVisible(window_) != 0 && IsIconic(window_) == 0) view_->move_focus();
}

void PageWindow::hide() {
  if (window_ == nullptr) return;
  ShowWindow(window_, SW_HIDE);
  if (!view_) return;
  view_->set_visible(false);
  SetTimer(window_, kReleaseTimer, static_cast<UINT>(release_after_.count()), nullptr);
}

void PageWindow::unminimize() {
  if (window_ != nullptr && IsIconic(window_) != 0) ShowWindow(window_, takes_focus_ ? SW_RESTORE : SW_SHOWNOACTIVATE);
}

void PageWindow::focus() {
  if (window_ == nullptr || !takes_focus_) return;
  SetForegroundWindow(window_);
  focus_page();
}

void PageWindow::set_size(double width, double height) {
  if (window_ == nullptr) return;
  const SIZE size = outer_size(width, height, dpi());
  SetWindowPos(window_, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void PageWindow::move(std::int32_t x, std::int32_t y) {
  if (window_ == nullptr) return;
  SetWindowPos(window_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void PageWindow::begin_move_drag() {
  if (window_ == nullptr) return;
  // The engine moved the window from the press on; a move started here too
  // would take over from it, or start late from a button pressed again.
  if (view_ && view_->drags_window()) return;
  const int button = GetSystemMetrics(SM_SWAPBUTTON) != 0 ? VK_RBUTTON : VK_LBUTTON;
  // Released already: it was a click, and a move started now would wait for the next one.
  if ((GetAsyncKeyState(button) & 0x8000) == 0) return;
  // The view holds the capture of the press; the system's move takes over from
  // here. Posted: sent, the move loop would run inside the caller.
  ReleaseCapture();
  POINT cursor{};
  GetCursorPos(&cursor);
  PostMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
}

void PageWindow::set_color_scheme(ColorScheme scheme) {
  if (view_) view_->set_color_scheme(scheme, page_background(scheme, pill_));
  apply_frame_theme();
  if (window_ != nullptr) InvalidateRect(window_, nullptr, TRUE);
}

void PageWindow::dispatch(const std::string& event, const std::string& payload_json) {
  if (!view_) return;  // a new page asks for what it needs
  if (page_events_.accept(event, payload_json)) deliver(event, payload_json);
}

void PageWindow::deliver(const std::string& event, const std::string& payload_json) {
  // JSON text is a JavaScript expression: the payload goes in as it is.
  view_->execute_script("(() => { const host = window.__HOURLOOM__; if (host && typeof host.dispatch === 'function') host.dispatch(" +
                        nlohmann::json(event).dump() + ", " + payload_json + "); })();");
}

void PageWindow::answer(std::uint64_t page, const nlohmann::json& id, const Result<nlohmann::ordered_json>& result) {
  if (!view_ || page != page_) return;
  view_->post_message(numbered_answer_text(id, result));
}

// WebView2 forbids modal work and nested message loops inside its event
// handlers (a file dialog or the system's move loop there freezes or crashes
// the view), so the handler only queues the message; the window's own message
// then runs it, from the loop, whatever the command does.
void PageWindow::queue_page_message(std::string json) {
  pending_.push_back({page_, std::move(json)});
  PostMessageW(window_, kPageMessage, 0, 0);
}

void PageWindow::run_page_message() {
  if (pending_.empty()) return;
  auto [page, json] = std::move(pending_.front());
  pending_.pop_front();
  // Sent by a page since released: its answer would reach nobody.
  if (page == page_ && view_) on_page_message(std::move(json));
}

void PageWindow::on_page_message(std::string json) {
  PageMessage message = read_page_message(json);
  if (message.route == PageRoute::refuse) return answer(page_, message.id, fail(message.error));
  for (const auto& held : page_events_.page_spoke()) deliver(held.name, held.payload_json);
  if (events_.command) events_.command(*this, std::move(message));
}

void PageWindow::report_position() {
  RECT rect{};
  if (GetWindowRect(window_, &rect) == 0) return;
  const std::pair position{rect.left, rect.top};
  if (reported_position_ == position) return;
  reported_position_ = position;
  dispatch("window://moved", nlohmann::json{{"x", position.first}, {"y", position.second}}.dump());
}

LRESULT CALLBACK PageWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<PageWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return self->on_message(message, wparam, lparam);
}

LRESULT PageWindow::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      if (events_.close_requested && events_.close_requested(label_)) return 0;
      break;  // DefWindowProc destroys the window
    case WM_DESTROY: {
      KillTimer(window_, kReleaseTimer);
      view_.reset();
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      window_ = nullptr;
      if (events_.destroyed) events_.destroyed(label_);  // may delete this window object
      return 0;
    }
    case WM_GETMINMAXINFO: {
      if (!min_width_ && !min_height_) break;
      const SIZE least = outer_size(min_width_.value_or(0), min_height_.value_or(0), dpi());
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      if (min_width_) info->ptMinTrackSize.x = least.cx;
      if (min_height_) info->ptMinTrackSize.y = least.cy;
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      // A minimised window's client area is empty: the page keeps its size
      // instead of laying itself out for nothing and again on restore. It
      // is hidden meanwhile, as WebView2 asks of a host whose window is
      // minimised, so that it stops drawing what nobody sees.
      if (wparam == SIZE_MINIMIZED) {
        minimized_ = true;
        if (view_) view_->set_visible(false);
        return 0;
      }
      if (std::exchange(minimized_, false) && view_ && IsWindowVisible(window_) != 0) view_->set_visible(true);
      update_shape();
      if (view_) view_->fit_to_parent();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) break;
      // WS_EX_NOACTIVATE only stops a click on this window from activating
      // it: WebView2's content window takes the focus on a click, and that
      // activates its top-level window. Hourloom in front would be tracked
      // instead of the user's application, so the activation goes straight
      // back to the window that had it (posted: not from inside activation).
      if (!takes_focus_) {
        const auto previous = reinterpret_cast<HWND>(lparam);
        if (previous != nullptr && previous != window_) {
          PostMessageW(window_, kHandBackActivation, reinterpret_cast<WPARAM>(previous), 0);
        }
        return 0;
      }
      focus_page();
      break;
    case kHandBackActivation: {
      const auto previous = reinterpret_cast<HWND>(wparam);
      if (GetForegroundWindow() == window_ && IsWindow(previous) != 0 && IsWindowVisible(previous) != 0) {
        SetForegroundWindow(previous);
      }
      return 0;
    }
    case WM_SETTINGCHANGE:
    case WM_SYSCOLORCHANGE:
    case WM_THEMECHANGED:
      // High contrast switched, or Windows' app mode, which "system" follows.
      set_color_scheme(color_scheme());
      break;
    case WM_SETFOCUS:
      focus_page();
      return 0;
    case WM_MOVE:
    case WM_EXITSIZEMOVE:
      // The view draws in its own process and must learn where its window now is.
      if (view_ && IsIconic(window_) == 0) view_->fit_to_parent();
      report_position();
      return 0;
    case WM_SYSCOMMAND:
      // A double click on the page's draggable region maximises as on a
      // caption: a window that has no maximised state stays as it is.
      if ((wparam & 0xFFF0) == SC_MAXIMIZE && (style_ & WS_MAXIMIZEBOX) == 0) return 0;
      break;
    case WM_MOUSEACTIVATE:
      if (!takes_focus_) return MA_NOACTIVATE;
      break;
    case WM_ERASEBKGND: {
      RECT client{};
      GetClientRect(window_, &client);
      // The theme's colour, so that no white shows before the page has painted.
      HBRUSH brush = CreateSolidBrush(page_background(color_scheme(), pill_));
      FillRect(reinterpret_cast<HDC>(wparam), &client, brush);
      DeleteObject(brush);
      return 1;
    }
    case kPageMessage:
      run_page_message();
      return 0;
    case kViewFailed: {
      if (static_cast<std::uint64_t>(wparam) != page_) return 0;
      release_view();
      // Windows is ending the session and Edge's processes with it: a new
      // view would only be cut off, or hold up the end.
      if (session_ended_ || IsWindowVisible(window_) == 0) return 0;
      // A view that worked lost its browser process: a shown window gets a
      // new one at once. One that never worked is tried again a few times,
      // but not when the engine is missing altogether, so that a missing
      // runtime does not retry without end; the next show tries again.
      const bool worked = lparam != 0;
      if (!worked && (++failed_starts_ > kStartRetries || !engine_.check_available())) return 0;
      create_view();
      if (view_) view_->set_visible(true);
      return 0;
    }
    case WM_TIMER:
      if (wparam == kReleaseTimer) {
        release_view();
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace hourloom::win32
