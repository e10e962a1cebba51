#include "platform/windows/page_window.hpp"

#include <shellscalingapi.h>

#include <cmath>
#include <utility>

#include "core/text_utf16.hpp"

namespace hourloom::win32 {
namespace {

constexpr const wchar_t* kClassName = L"HourloomWindow";
constexpr UINT_PTR kReleaseTimer = 1;
// Posted by a view that failed: it is let go once its own call has returned.
constexpr UINT kViewFailed = WM_APP + 1;
// Painted where a transparent window's page is transparent, and keyed out by
// the layered window. Close to black so that the page's anti-aliased edges,
// blended over it, darken slightly instead of showing a coloured fringe.
constexpr COLORREF kTransparentKey = RGB(1, 0, 1);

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

UINT primary_dpi() {
  UINT x = 96;
  UINT y = 96;
  const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (FAILED(GetDpiForMonitor(primary, MDT_EFFECTIVE_DPI, &x, &y)) || x == 0) return 96;
  return x;
}

}  // namespace

// The scheme is the stored `theme` setting, so the page can first paint in it.
std::string PageWindow::init_script(const std::string& label, ColorScheme scheme) {
  const char* theme = scheme == ColorScheme::light ? "light" : scheme == ColorScheme::dark ? "dark" : "system";
  return "window.__HOURLOOM__ = Object.assign(window.__HOURLOOM__ || {}, {label: " + nlohmann::json(label).dump() +
         ", platform: \"windows\", theme: \"" + theme + "\"});";
}

PageWindow::PageWindow(const WindowSpec& spec, WebEngine& engine, PageWindowEvents events,
                       std::chrono::milliseconds release_after)
    : label_(spec.label),
      engine_(engine),
      events_(std::move(events)),
      release_after_(release_after),
      takes_focus_(spec.focused),
      transparent_(spec.transparent),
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
  // The page's transparent parts show the key colour, which the system leaves out.
  if (transparent_) ex_style_ |= WS_EX_LAYERED;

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
  if (transparent_) SetLayeredWindowAttributes(window_, kTransparentKey, 255, LWA_COLORKEY);
  if (spec.visible) show();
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
  setup.transparent = transparent_;
  setup.color_scheme = events_.color_scheme ? events_.color_scheme() : ColorScheme::system;
  setup.init_script = init_script(label_, setup.color_scheme);
  WebViewEvents events;
  events.message = [this](std::string json) { on_page_message(std::move(json)); };
  // The engine's view reloads a page whose process ended; that page has no listeners yet.
  events.ready = [this] { page_events_.page_loading(); };
  // The window stays, empty; the next show tries a new view.
  events.failed = [this](std::string error) {
    OutputDebugStringW(utf8_to_utf16("Hourloom: the page could not be shown: " + error + "\n").c_str());
    PostMessageW(window_, kViewFailed, static_cast<WPARAM>(page_), 0);
  };
  view_ = engine_.create_view(setup, std::move(events));
}

void PageWindow::release_view() {
  KillTimer(window_, kReleaseTimer);
  if (!view_) return;
  view_.reset();
  page_events_.page_gone();
}

void PageWindow::show() {
  if (window_ == nullptr) return;
  KillTimer(window_, kReleaseTimer);
  create_view();
  if (view_) view_->set_visible(true);
  ShowWindow(window_, takes_focus_ ? SW_SHOW : SW_SHOWNOACTIVATE);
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
  const int button = GetSystemMetrics(SM_SWAPBUTTON) != 0 ? VK_RBUTTON : VK_LBUTTON;
  // Released already: it was a click, and a move started now would wait for the next one.
  if ((GetAsyncKeyState(button) & 0x8000) == 0) return;
  // The view holds the capture of the press; the system's move takes over from here.
  ReleaseCapture();
  SendMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

void PageWindow::set_color_scheme(ColorScheme scheme) {
  if (view_) view_->set_color_scheme(scheme);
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
  view_->post_message(page_json_text(numbered_answer(id, result)));
}

void PageWindow::on_page_message(std::string json) {
  PageMessage message = read_page_message(json);
  if (message.route == PageRoute::refuse) return answer(page_, message.id, fail(message.error));
  for (const auto& held : page_events_.page_spoke()) deliver(held.name, held.payload_json);
  if (message.route == PageRoute::window) {  // start_drag, the only window request
    // Answered first: the system's move loop holds this call until the button is released.
    answer(page_, message.id, nlohmann::ordered_json(nullptr));
    return begin_move_drag();
  }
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
      if (view_) view_->fit_to_parent();
      return 0;
    case WM_MOVE:
    case WM_EXITSIZEMOVE:
      // The view draws in its own process and must learn where its window now is.
      if (view_) view_->fit_to_parent();
      report_position();
      return 0;
    case WM_MOUSEACTIVATE:
      if (!takes_focus_) return MA_NOACTIVATE;
      break;
    case WM_ERASEBKGND: {
      RECT client{};
      GetClientRect(window_, &client);
      HBRUSH brush = transparent_ ? CreateSolidBrush(kTransparentKey) : GetSysColorBrush(COLOR_WINDOW);
      FillRect(reinterpret_cast<HDC>(wparam), &client, brush);
      if (transparent_) DeleteObject(brush);
      return 1;
    }
    case kViewFailed:
      if (static_cast<std::uint64_t>(wparam) == page_) release_view();
      return 0;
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
