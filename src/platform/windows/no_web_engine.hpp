#pragma once

#include "platform/windows/web_engine.hpp"

namespace hourloom::win32 {

// The engine of a build made without WebView2: it says so and makes no views.
class NoWebEngine final : public WebEngine {
 public:
  Result<void> check_available() override;
  std::unique_ptr<WebView> create_view(const WebViewSetup& setup, WebViewEvents events) override;
};

}  // namespace hourloom::win32
