#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace hourloom {

// A file of the page, compiled into the program.
struct Asset {
  std::string_view path;  // relative to the page's root, e.g. "assets/index.js"
  std::string_view mime_type;
  std::span<const std::uint8_t> bytes;
};

using AssetTable = std::span<const Asset>;

// Sent with every file of the page, by every host: the page's own origin only,
// images also from data: URLs, inline styles.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; connect-src 'self'";

// The page's files as built into this executable (generated at build time).
AssetTable embedded_assets();

// The asset for a request path ("/" and "" mean "index.html"); null when absent.
const Asset* find_asset(AssetTable assets, std::string_view request_path);

}  // namespace hourloom
