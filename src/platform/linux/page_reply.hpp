#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace hourloom {

// The pending answer to one message of a page: resolves its promise with a
// JSON value or rejects it with an error text. Main thread only; an answer
// dropped without a reply rejects the promise so the page never waits forever.
class PageReply {
 public:
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context);
  ~PageReply();
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;

  void resolve(const std::string& json);
  void reject(const std::string& message);
  // Resolves with the command's value or rejects with its error text.
  void settle(const Result<nlohmann::ordered_json>& result);

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

}  // namespace hourloom
