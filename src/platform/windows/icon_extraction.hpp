#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/icons/png.hpp"

namespace hourloom::win32 {

struct IconRequest {
  std::int64_t application_id = 0;
  std::string executable_path;  // UTF-8; empty for the protected application
};

struct IconResult {
  std::int64_t application_id = 0;
  std::vector<std::uint8_t> png;  // empty when the executable gave no usable icon
  bool operator==(const IconResult&) const = default;
};

// The executable's large icon as the system sizes it, top row first. Absent
// for an empty path, a file without icons, a monochrome icon or any failure.
std::optional<RgbaImage> icon_rgba_for_path(std::string_view executable_path);

// Turns the 32-bit blue-green-red-alpha pixels GDI gives into RGBA. Icons
// whose alpha bytes are all zero predate alpha channels and become opaque;
// otherwise every alpha byte, zeros included, is kept.
void bgra_to_rgba(std::span<std::uint8_t> pixels);

// The icon as PNG bytes, or empty.
std::vector<std::uint8_t> icon_png_for_path(std::string_view executable_path);

// Same length and order as `requests`; each one is independent of the others.
std::vector<IconResult> extract_icons(std::span<const IconRequest> requests);

}  // namespace hourloom::win32
