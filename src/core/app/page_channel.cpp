/*
 * Turns a page's JSON into a PageMessage whose route tells the host what to do with it, and turns
 * a command's result into reply text or JSON. Bad input does not throw: it becomes a message with
 * the refuse route, which run_page_command turns into a failed result, so refusals and command
 * errors leave through the same answer functions.
 */
#include "core/app/page_channel.hpp"

#include "core/commands/registry.hpp"

namespace hourloom {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The route stays at PageMessage's default, refuse.
PageMessage refused(json id, std::string error) {
  PageMessage message;
  message.id = std::move(id);
  message.error = std::move(error);
  return message;
}

// An unknown name is not refused at this point: it is routed here, so the runner gets to answer
// it.
PageRoute command_route(std::string_view command) {
  const CommandDef* found = find_command(command);
  return found != nullptr && found->background ? PageRoute::background : PageRoute::here;
}

}  // namespace

PageMessage read_page_message(std::string_view text) {
  // With exceptions off, malformed text parses to a discarded value, which is not an object and so
  // is refused with a null id.
  return read_parsed_page_message(json::parse(text.begin(), text.end(), nullptr, false));
}

PageMessage read_parsed_page_message(const json& message) {
  if (!message.is_object()) return refused(nullptr, "invalid message");
  // Read before anything else is checked, so that later refusals can still be matched to their
  // request.
  json id = message.value("id", json(nullptr));
  // A message with both "window" and "cmd" counts as a window request.
  if (const auto request = message.find("window"); request != message.end()) {
    PageMessage read;
    read.route = PageRoute::window;
    read.id = std::move(id);
    if (*request == "start_drag") {
      read.window = WindowRequest::start_drag;
    } else if (*request == "view_state") {
      const auto state = message.find("state");
      if (state == message.end() || !state->is_object()) return refused(std::move(read.id), "invalid view state");
      // Measured in bytes of compact text; exactly 2048 still passes. Replacing invalid UTF-8
      // keeps dump from throwing.
      if (state->dump(-1, ' ', false, json::error_handler_t::replace).size() > kViewStateLimit) return refused(std::move(read.id), "view state too large");
      read.window = WindowRequest::view_state;
      read.state = *state;
    } else {
      return refused(std::move(read.id), "unknown window request");
    }
    return read;
  }
  const auto command = message.find("cmd");
  if (command == message.end() || !command->is_string()) return refused(std::move(id), "invalid message: no command");
  PageMessage read;
  read.id = std::move(id);
  read.command = command->get<std::string>();
  read.args = message.value("args", json::object());
  if (read.args.is_null()) read.args = json::object();
  read.route = command_route(read.command);
  return read;
}

Result<ordered_json> run_page_command(const CommandRunner& run, const PageMessage& message) {
  if (message.route == PageRoute::refuse) return fail(message.error);
  if (message.route == PageRoute::window) return fail("not a command");
  return run(message.command, message.args);
}

std::string page_json_text(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

PromiseAnswer promise_answer(const Result<ordered_json>& result) {
  if (!result) return {false, result.error().message};
  return {true, page_json_text(*result)};
}

ordered_json numbered_answer(const json& id, const Result<ordered_json>& result) { return keyed_answer("id", id, result); }

ordered_json keyed_answer(std::string_view key, const ordered_json& name, const Result<ordered_json>& result) {
  ordered_json answer;
  answer[std::string(key)] = name;
  if (result) {
    answer["ok"] = *result;
  } else {
    answer["error"] = result.error().message;
  }
  return answer;
}

std::string numbered_answer_text(const json& id, const Result<ordered_json>& result) {
  return keyed_answer_text("id", id, result);
}

std::string keyed_answer_text(std::string_view key, const ordered_json& name, const Result<ordered_json>& result) {
  // Key and name go through the JSON writer for their quoting and escaping: key "id", name 7 and
  // result [1] give {"id":7,"ok":[1]}. The member order must stay that of keyed_answer.
  std::string text = "{" + page_json_text(ordered_json(std::string(key))) + ":" + page_json_text(name);
  if (result) {
    text += ",\"ok\":";
    text += page_json_text(*result);
  } else {
    text += ",\"error\":";
    text += page_json_text(ordered_json(result.error().message));
  }
  text += '}';
  return text;
}

}  // namespace hourloom
