#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/web_engine.hpp"

namespace hourloom::win32::testing {

// What one view was asked to do, kept after the view is released.
struct ViewRecord {
  WebViewSetup setup;
  std::vector<std::string> reload_scripts;  // the start script of each reload after a render-process failure
  std::vector<std::string> posted;   // answers sent to the page
  std::vector<std::string> scripts;  // scripts run in the page
  bool visible = true;
  std::vector<RECT> bounds;  // the parent's client area at each fit
  int focus_moves = 0;
  ColorScheme color_scheme = ColorScheme::system;
  std::optional<COLORREF> background;  // the last one a theme change gave
  bool released = false;
  WebViewEvents events;
};

// The web engine of the tests under Wine, where Edge's runtime cannot run: it
// records what the host asks of each view and plays what a page would send.
// UI thread only, like a real engine.
class RecordingEngine final : public WebEngine {
 public:
  Result<void> check_available() override;
  std::unique_ptr<WebView> create_view(const WebViewSetup& setup, WebViewEvents events) override;

  void set_unavailable(std::string reason) { unavailable_ = std::move(reason); }
  const std::vector<std::shared_ptr<ViewRecord>>& views() const { return views_; }
  // The newest view of a window that has not been released; null if none.
  std::shared_ptr<ViewRecord> live_view(HWND parent) const;
  // The page posts a web message (JSON text), as WebView2 delivers it.
  static void play(ViewRecord& view, const std::string& json);
  // The view is ready and its page loading, as after WebView2's navigation started.
  static void ready(ViewRecord& view);
  // The page's render process ended; the view reloads the page.
  static void renderer_failed(ViewRecord& view);
  // The browser process ended: the view is gone.
  static void browser_ended(ViewRecord& view);

 private:
  std::string unavailable_;
  std::vector<std::shared_ptr<ViewRecord>> views_;
};

}  // namespace hourloom::win32::testing
