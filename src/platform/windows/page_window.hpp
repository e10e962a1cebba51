#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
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

struct PageWindowEvents {
  // A command the page sent (refusals and window requests are answered by the
  // window itself); the desktop answers it with PageWindow::answer.
  std::function<void(PageWindow&, PageMessage message)> command;
  // The user asked to close the window; true keeps it open.
  std::function<bool(std::string_view label)> close_requested;
  // The window was destroyed after an accepted close.
  std::function<void(std::string_view label)> destroyed;
  // The colour scheme for a new view: the `theme` setting as it is now.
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

  // Which page a command came from: an answer for a page since released is dropped.
  std::uint64_t page() const { return page_; }
  void answer(std::uint64_t page, const nlohmann::json& id, const Result<nlohmann::ordered_json>& result);

  // The script a view runs before the page's own: the page's window label and platform.
  static std::string init_script(const std::string& label, ColorScheme scheme);

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam);
  void create_view();
  void release_view();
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
  bool transparent_;
  std::optional<double> min_width_;
  std::optional<double> min_height_;
  DWORD style_ = 0;
  DWORD ex_style_ = 0;
  HWND window_ = nullptr;
  std::unique_ptr<WebView> view_;
  std::uint64_t page_ = 0;
  PageEvents page_events_;
  std::optional<std::pair<LONG, LONG>> reported_position_;
};

}  // namespace hourloom::win32
