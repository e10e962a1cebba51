#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/app/desktop.hpp"
#include "core/app/page_channel.hpp"
#include "core/app/page_events.hpp"
#include "platform/windows/web_engine.hpp"

namespace hourloom::win32 {

class PageWindow;

// The page's background for a colour scheme ("system" follows Windows' app
// mode, as the page does); `pill` is the widget's surface.
COLORREF page_background(ColorScheme scheme, bool pill);

struct PageWindowEvents {
  // A message the page sent (refusals are answered by the window itself); the
  // desktop answers it with PageWindow::answer.
  std::function<void(PageWindow&, PageMessage message)> command;
  // The user asked to close the window; true keeps it open.
  std::function<bool(std::string_view label)> close_requested;
  // The window was destroyed after an accepted close.
  std::function<void(std::string_view label)> destroyed;
  // For a new view: the script it runs before the page's, and the colour
  // scheme of the `theme` setting as it is now.
  std::function<std::string(const std::string& label)> start_script;
  std::function<ColorScheme()> color_scheme;
};

// One top-level window showing the page in a view of the web engine. UI
// thread only.
//
// A view costs far more than the rest of the program, so the window holds one
// only while it can be seen: it is made when the window is shown and released
// once the window has stayed hidden for `release_after`. The next show loads
// the page afresh.
class PageWindow {
 public:
  PageWindow(const WindowSpec& spec, WebEngine& engine, PageWindowEvents events, std::chrono::milliseconds release_after);
  ~PageWindow();
  PageWindow(const PageWindow&) = delete;
  PageWindow& operator=(const PageWindow&) = delete;

  const std::string& label() const { return label_; }
  HWND handle() const { return window_; }
  // Null while the window holds no view.
  WebView* view() const { return view_.get(); }

  void show();
  void hide();
  void unminimize();
  void focus();
  void set_size(double width, double height);  // logical
  void move(std::int32_t x, std::int32_t y);   // physical
  // A system move that follows the pointer while its button stays down.
  void begin_move_drag();
  // Calls window.__HOURLOOM__.dispatch(event, payload) in the page, holding
  // it while the page is loading (see PageEvents); without a view it is dropped.
  void dispatch(const std::string& event, const std::string& payload_json);
  // The view's colour scheme, for a changed `theme` setting.
  void set_color_scheme(ColorScheme scheme);
  // Windows ends the session: a view lost from now on is not made again.
  void end_session() { session_ended_ = true; }

  // Which page a command came from: an answer for a page since released is dropped.
  std::uint64_t page() const { return page_; }
  void answer(std::uint64_t page, const nlohmann::json& id, const Result<nlohmann::ordered_json>& result);

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam);
  void create_view();
  void release_view();
  void update_shape();
  void focus_page();
  ColorScheme color_scheme() const;
  bool dark() const;
  void apply_frame_theme();
  void queue_page_message(std::string json);
  void run_page_message();
  void on_page_message(std::string json);
  void deliver(const std::string& event, const std::string& payload_json);
  void report_position();
  UINT dpi() const;
  SIZE outer_size(double width, double height, UINT dpi) const;

  std::string label_;
  WebEngine& engine_;
  PageWindowEvents events_;
  std::chrono::milliseconds release_after_;
  bool takes_focus_;
  bool pill_;
  bool resizable_;
  double created_width_;  // logical
  double created_height_;  // the widget: frameless, rounded, never activated by a click
  std::optional<double> min_width_;
  std::optional<double> min_height_;
  DWORD style_ = 0;
  DWORD ex_style_ = 0;
  HWND window_ = nullptr;
  std::unique_ptr<WebView> view_;
  std::uint64_t page_ = 0;
  bool view_ready_ = false;
  bool minimized_ = false;
  bool session_ended_ = false;
  int failed_starts_ = 0;  // views in a row that never became ready
  PageEvents page_events_;
  std::deque<std::pair<std::uint64_t, std::string>> pending_;  // page, message
  std::optional<std::pair<LONG, LONG>> reported_position_;
};

}  // namespace hourloom::win32
