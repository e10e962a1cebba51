#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace hourloom::win32 {

// The page's colour scheme, from the `theme` setting.
enum class ColorScheme { system, light, dark };

// What a view needs from the window that holds it. Called on the UI thread.
struct WebViewEvents {
  // The view exists and the page is loading; posts and scripts sent before
  // this were queued by the view.
  std::function<void()> ready;
  // A web message the page posted, as JSON text ({id, cmd, args} or {id, window}).
  std::function<void(std::string json)> message;
  // The page's process ended and the view loads the page again: the page that
  // asked anything so far is gone, and the new one has no listeners yet.
  // Answers the script the new page runs first (the window's start script as
  // it is now), which replaces the one given at creation.
  std::function<std::string()> reloading;
  // The view could not be created, or its browser process ended; the text says why.
  std::function<void(std::string error)> failed;
};

struct WebViewSetup {
  HWND parent = nullptr;     // the top-level window the view fills
  std::string init_script;   // runs before the page's own scripts in every document
  // What the view shows before the page paints, and where the page leaves
  // itself transparent: the theme's background, never the engine's white.
  COLORREF background = RGB(255, 255, 255);
  ColorScheme color_scheme = ColorScheme::system;
};

// One page in one window. UI thread only. Creation may finish later; until
// then the view keeps what it is asked to do and does it once ready.
class WebView {
 public:
  virtual ~WebView() = default;
  // Sends a web message (JSON text) to the page: the answers to its requests.
  virtual void post_message(std::string_view json) = 0;
  // Runs a script in the page: how events reach it.
  virtual void execute_script(std::string_view script) = 0;
  // Fits the view to its window's client area (after a resize or a DPI change).
  virtual void fit_to_parent() = 0;
  // Shown: visible and resumed. Hidden: invisible and, where the engine can,
  // suspended so that it costs nothing while nobody looks.
  virtual void set_visible(bool visible) = 0;
  // A changed theme: the page's scheme, and the colour the view shows
  // before the page paints and where it is transparent.
  virtual void set_color_scheme(ColorScheme scheme, COLORREF background) = 0;
  // Gives the page the keyboard focus: a view hosted in a window does not
  // take it when its window is activated.
  virtual void move_focus() = 0;
  // Whether the engine moves the window itself when the user drags one of
  // the page's draggable regions (`app-region: drag`); the page's own
  // request to start a drag is then left alone.
  virtual bool drags_window() const { return false; }
};

// Makes views. The product's engine is WebView2; tests under Wine, where
// Edge's runtime cannot run, use a recording engine.
class WebEngine {
 public:
  virtual ~WebEngine() = default;
  // Whether views can be made here at all: an error whose text tells the user
  // what is missing (for WebView2, the runtime) and that Hourloom needs it.
  [[nodiscard]] virtual Result<void> check_available() = 0;
  // Starts a view in `setup.parent` showing the program's page. Events are
  // delivered on the UI thread, never from inside this call.
  virtual std::unique_ptr<WebView> create_view(const WebViewSetup& setup, WebViewEvents events) = 0;
};

}  // namespace hourloom::win32
