#pragma once

#include <string_view>

#include "core/app/page_assets.hpp"

namespace hourloom::testing {

// A page for the web view's tests: an inline script and style (which the
// policy must block and allow) and a module script that records the events
// it receives. Pages that break the rules are in hostile_page_test.cpp.
inline std::span<const std::uint8_t> bytes(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

inline constexpr std::string_view kIndex = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>page</title>
<script>window.inlineRan = true;</script>
<style>body { color: rgb(1, 2, 3); }</style>
<script type="module" src="page.js"></script>
</head><body></body></html>)";

inline constexpr std::string_view kScript = R"(
window.moduleRan = true;
window.events = [];
window.__HOURLOOM__.dispatch = (name, payload) => events.push([name, payload]);
// Like the real page, its first message says it is listening. A window
// request reaches no command handler.
window.webkit.messageHandlers.hourloom.postMessage({window: 'start_drag'});
window.loadImage = (src) => new Promise((resolve) => {
  const image = new Image();
  image.onload = () => resolve('loaded');
  image.onerror = () => resolve('blocked');
  image.src = src;
});
)";

inline constexpr std::string_view kDot = "data:image/gif;base64,R0lGODlhAQABAAAAACH5BAEKAAEALAAAAAABAAEAAAICTAEAOw==";

inline const Asset kTestPage[] = {
    {"index.html", "text/html; charset=utf-8", bytes(kIndex)},
    {"page.js", "text/javascript", bytes(kScript)},
    {"second.html", "text/html", bytes("<!doctype html><title>second</title>")},
};

}  // namespace hourloom::testing
