#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app/page_assets.hpp"

// Where the WebView2 engine serves the page from, and what it answers. Kept
// apart from the engine so that they can be checked without Edge's runtime.
namespace hourloom::win32 {

// The page's one origin. An https origin makes the page a secure context, as
// the Linux host's registered scheme is. Chromium resolves every *.localhost
// name to the loopback itself, so the name is never sent to a DNS server, and
// every request to it is answered by the engine before any connection starts.
inline constexpr std::string_view kPageOrigin = "https://hourloom.localhost";
// What the view opens.
inline constexpr std::string_view kPageUrl = "https://hourloom.localhost/";
// The filter under which the engine sees the page's requests.
inline constexpr std::string_view kPageRequestFilter = "https://hourloom.localhost/*";

// Whether `url` belongs to the page's origin: the same scheme, host and
// (default) port, nothing else.
bool is_page_url(std::string_view url);

// The path of the page's file that `url` asks for, relative to the page's
// root, without query or fragment ("" for the root itself); nothing for
// another origin or a path that leaves the root.
std::optional<std::string> page_request_path(std::string_view url);

// The compiled-in file that `url` asks for; null when there is none.
const Asset* find_page_asset(AssetTable assets, std::string_view url);

// The response headers sent with one of the page's files, lines separated by
// CR LF: its type and the same Content-Security-Policy as on Linux.
std::string page_response_headers(const Asset& asset);

}  // namespace hourloom::win32
