/*
 * Fails every availability check with a fixed explanation and ignores the setup and events it is
 * given, returning a null view.
 */
#include "platform/windows/no_web_engine.hpp"

namespace hourloom::win32 {

Result<void> NoWebEngine::check_available() {
  return fail(
      "This build of Hourloom has no web engine: it was built without Microsoft Edge WebView2, "
      "which Hourloom needs to show its windows.");
}

std::unique_ptr<WebView> NoWebEngine::create_view(const WebViewSetup&, WebViewEvents) { return nullptr; }

}  // namespace hourloom::win32
