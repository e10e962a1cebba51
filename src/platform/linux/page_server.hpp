#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "core/app/page_assets.hpp"

namespace hourloom {

inline constexpr const char* kPageScheme = "hourloom";
inline constexpr const char* kPageUri = "hourloom://app/index.html";

// True for addresses of the page's own files, the only ones a window may show.
bool is_page_uri(std::string_view uri);

// The web context both windows share: it serves the page's files from the
// program's own scheme with the content security policy and keeps nothing on
// disk. Main thread only.
class PageServer {
 public:
  explicit PageServer(AssetTable assets);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  WebKitWebContext* context() const { return context_; }

 private:
  static void serve(WebKitURISchemeRequest* request, gpointer self);

  AssetTable assets_;
  WebKitWebContext* context_;
};

}  // namespace hourloom
