#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace hourloom {

// The one reading of what a page sends, shared by every host (the GTK windows,
// `hourloom-cli serve`, the Windows windows). A page sends a JSON object:
//   {"cmd": NAME, "args": OBJECT}         a command; absent or null args are {}
//   {"id": ID, "cmd": NAME, "args": ...}  the same on transports that number requests
//   {"window": "start_drag"}              a request about the page's own window
//   {"window": "view_state", "state": OBJECT}
//                                         what the page shows now, for a later page of its window
// The host runs a command where the route says and answers in its transport's shape.
enum class PageRoute {
  refuse,      // not a message: answer `error` at once
  here,        // run the command on the host's main thread
  background,  // run the command on a background task (it may wait for the database)
  window,      // the host acts on the page's window; the answer is null
};

enum class WindowRequest { start_drag, view_state };

// The most a view state may take as JSON text. It is the page's own note of
// what it shows (a view, a day, a range), kept by the host in memory and put
// into the next page's start script, so a page cannot make it grow without end.
inline constexpr std::size_t kViewStateLimit = 2048;

struct PageMessage {
  PageRoute route = PageRoute::refuse;
  nlohmann::json id;     // null unless the transport numbers its requests
  std::string command;   // here, background
  nlohmann::json args;   // here, background
  WindowRequest window = WindowRequest::start_drag;  // window
  nlohmann::json state;  // window: the view state
  std::string error;     // refuse
};

// Reads a message from its JSON text, as WebKit and WebView2 hand it over, or
// from JSON a host has parsed already (serve, which has lines of its own).
PageMessage read_page_message(std::string_view text);
PageMessage read_parsed_page_message(const nlohmann::json& message);

// Runs one command on the calling thread: the program's Application::invoke, or
// a stand-in in a host's own tests.
using CommandRunner = std::function<Result<nlohmann::ordered_json>(std::string_view command, const nlohmann::json& args)>;

// The answer to a message that is not a window request: its refusal, or what
// the command returns. Runs on the calling thread.
[[nodiscard]] Result<nlohmann::ordered_json> run_page_command(const CommandRunner& run, const PageMessage& message);

// The value as JSON text; text from the system (paths, names) may carry invalid
// UTF-8, which must not stop a reply, so it is replaced.
std::string page_json_text(const nlohmann::ordered_json& value);

// The answer for a transport that settles a promise: the value as JSON text, or the error text.
struct PromiseAnswer {
  bool ok = false;
  std::string text;
};
PromiseAnswer promise_answer(const Result<nlohmann::ordered_json>& result);

// The answer for a transport that numbers its requests: {"id", "ok"} or {"id", "error"}.
nlohmann::ordered_json numbered_answer(const nlohmann::json& id, const Result<nlohmann::ordered_json>& result);
// The same under another name than "id": {key, "ok"} or {key, "error"}.
nlohmann::ordered_json keyed_answer(std::string_view key, const nlohmann::ordered_json& name,
                                    const Result<nlohmann::ordered_json>& result);
// Their JSON text, byte for byte page_json_text of the above. Written around the
// result's own text: a year's statistics are large, and copying them into an
// envelope only to write them out cost a streaming host as much as writing them.
std::string numbered_answer_text(const nlohmann::json& id, const Result<nlohmann::ordered_json>& result);
std::string keyed_answer_text(std::string_view key, const nlohmann::ordered_json& name,
                              const Result<nlohmann::ordered_json>& result);

}  // namespace hourloom
