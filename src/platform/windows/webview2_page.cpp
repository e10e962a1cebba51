#include "platform/windows/webview2_page.hpp"

namespace hourloom::win32 {

bool is_page_url(std::string_view url) {
  if (!url.starts_with(kPageOrigin)) return false;
  url.remove_prefix(kPageOrigin.size());
  // Anything else after the host (".evil", ":8080", "@elsewhere") names another origin.
  return url.empty() || url.front() == '/';
}

std::optional<std::string> page_request_path(std::string_view url) {
  if (!is_page_url(url)) return std::nullopt;
  url.remove_prefix(kPageOrigin.size());
  url = url.substr(0, url.find_first_of("?#"));
  while (url.starts_with('/')) url.remove_prefix(1);
  // Chromium resolves dot segments before a request is made; one that still
  // has them, or a backslash (a separator to Windows), is not a request of the page.
  if (url.find('\\') != std::string_view::npos) return std::nullopt;
  std::string_view rest = url;
  while (!rest.empty()) {
    const std::size_t end = rest.find('/');
    const std::string_view segment = rest.substr(0, end);
    if (segment == "." || segment == "..") return std::nullopt;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return std::string(url);
}

const Asset* find_page_asset(AssetTable assets, std::string_view url) {
  const std::optional<std::string> path = page_request_path(url);
  return path ? find_asset(assets, *path) : nullptr;
}

std::string page_response_headers(const Asset& asset) {
  std::string headers = "Content-Type: ";
  headers += asset.mime_type;
  headers += "\r\nContent-Security-Policy: ";
  headers += kContentSecurityPolicy;
  headers += "\r\nX-Content-Type-Options: nosniff";
  return headers;
}

}  // namespace hourloom::win32
