/*
 * Looks up a compiled-in page file by exact, case-sensitive path once all leading slashes are
 * gone, so "//a.js" finds "a.js".
 */
#include "core/app/page_assets.hpp"

#include <algorithm>

namespace hourloom {

const Asset* find_asset(AssetTable assets, std::string_view request_path) {
  while (request_path.starts_with('/')) request_path.remove_prefix(1);
  if (request_path.empty()) request_path = "index.html";
  const auto found = std::ranges::find(assets, request_path, &Asset::path);
  return found == assets.end() ? nullptr : &*found;
}

}  // namespace hourloom
