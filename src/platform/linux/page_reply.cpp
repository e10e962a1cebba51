/*
 * Gives WebKit the answer to one page message, at most once. reply_ is also the state: it becomes
 * null when answered, so later calls to resolve or reject do nothing, and the destructor rejects
 * only what is still pending.
 */
#include "platform/linux/page_reply.hpp"

#include "core/app/page_channel.hpp"

namespace hourloom {

PageReply::PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(static_cast<JSCContext*>(g_object_ref(context))) {}

PageReply::~PageReply() {
  if (reply_ != nullptr) reject("the host dropped the reply");
  g_object_unref(context_);
}

void PageReply::resolve(const std::string& json) {
  if (reply_ == nullptr) return;
  JSCValue* value = jsc_value_new_from_json(context_, json.c_str());
  // When the text yields no value, the promise resolves with null instead of staying open.
  if (value == nullptr) value = jsc_value_new_null(context_);
  webkit_script_message_reply_return_value(reply_, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(reply_);
  reply_ = nullptr;
}

void PageReply::settle(const Result<nlohmann::ordered_json>& result) {
  const PromiseAnswer answer = promise_answer(result);
  if (answer.ok) {
    resolve(answer.text);
  } else {
    reject(answer.text);
  }
}

void PageReply::reject(const std::string& message) {
  if (reply_ == nullptr) return;
  webkit_script_message_reply_return_error_message(reply_, message.c_str());
  webkit_script_message_reply_unref(reply_);
  reply_ = nullptr;
}

}  // namespace hourloom
