#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "eventually.hpp"

namespace hourloom::testing {

// Runs `body` as an async function in the page (promises are awaited) and
// returns its result as JSON; empty when it threw or did not finish in time.
inline std::optional<nlohmann::json> run_in_page(WebKitWebView* view, const std::string& body,
                                                  std::chrono::milliseconds deadline = std::chrono::seconds(15)) {
  struct Outcome {
    bool done = false;
    std::optional<nlohmann::json> value;
  };
  auto* outcome = new Outcome;
  auto finished = [](GObject* source, GAsyncResult* result, gpointer data) {
    auto* state = static_cast<Outcome*>(data);
    state->done = true;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(reinterpret_cast<WebKitWebView*>(source), result, nullptr);
    if (value == nullptr) return;
    gchar* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
    state->value = json == nullptr ? nlohmann::json() : nlohmann::json::parse(json, nullptr, false);
    g_free(json);
    g_object_unref(value);
  };
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr, finished, outcome);
  if (!eventually([&] { return outcome->done; }, deadline)) return std::nullopt;  // the outcome leaks with the pending call
  auto value = outcome->value;
  delete outcome;
  return value;
}

}  // namespace hourloom::testing
