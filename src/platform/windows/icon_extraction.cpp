/*
 * Takes an executable's first large icon through the shell, reads its colour bitmap with GDI and
 * hands it on as RGBA pixels or PNG bytes. A batch runs the same steps once per request. A failure
 * at any step ends as an empty result for that request, which still keeps its place and
 * identifier.
 */
#include "platform/windows/icon_extraction.hpp"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>

#include "core/text_utf16.hpp"
#include "platform/windows/win32_handles.hpp"

namespace hourloom::win32 {

namespace {

constexpr LONG kMaxIconSide = 256;

// Both sides stay within 1 to 256, so a pixel buffer is never empty and takes at most 256 * 256 *
// 4 = 262144 bytes.
bool usable_side(LONG pixels) { return pixels >= 1 && pixels <= kMaxIconSide; }

// Reads the colour bitmap as top-down 32-bit pixels; empty when GDI reads no line.
std::vector<std::uint8_t> read_bitmap_bgra(HBITMAP bitmap, LONG width, LONG height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height asks GDI for the top row first; a positive one would give the bottom row
  // first.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
  const ScreenDc screen;
  if (screen.get() == nullptr) return {};
  const int lines = GetDIBits(screen.get(), bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
  if (lines <= 0) return {};
  return pixels;
}

}  // namespace

void bgra_to_rgba(std::span<std::uint8_t> pixels) {
  bool has_alpha = false;
  // The scan covers the whole image before any pixel changes, since one nonzero alpha byte decides
  // for all. Without one, 10 20 30 00 becomes 30 20 10 FF.
  for (std::size_t i = 3; i < pixels.size(); i += 4) has_alpha = has_alpha || pixels[i] != 0;
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    std::swap(pixels[i], pixels[i + 2]);
    if (!has_alpha) pixels[i + 3] = 0xFF;
  }
}

std::optional<RgbaImage> icon_rgba_for_path(std::string_view executable_path) {
  if (executable_path.empty()) return std::nullopt;
  const std::wstring path = utf8_to_utf16(executable_path);
  HICON extracted = nullptr;
  const UINT count = ExtractIconExW(path.c_str(), 0, &extracted, nullptr, 1);
  const IconHandle icon(extracted);
  // UINT_MAX is the call's error value, not a count.
  if (count == 0 || count == UINT_MAX || !is_valid(icon.get())) return std::nullopt;

  ICONINFO parts{};
  if (!GetIconInfo(icon.get(), &parts)) return std::nullopt;
  // GetIconInfo makes both bitmaps for the caller to delete, so the mask needs an owner too,
  // although its pixels are not read.
  BitmapHandle mask(parts.hbmMask);
  BitmapHandle color(parts.hbmColor);
  // A monochrome icon has only a mask, which holds both its halves.
  if (!is_valid(color.get())) return std::nullopt;

  BITMAP size{};
  if (GetObjectW(color.get(), sizeof size, &size) == 0) return std::nullopt;
  if (!usable_side(size.bmWidth) || !usable_side(size.bmHeight)) return std::nullopt;

  std::vector<std::uint8_t> pixels = read_bitmap_bgra(color.get(), size.bmWidth, size.bmHeight);
  color.reset();
  mask.reset();
  if (pixels.empty()) return std::nullopt;
  bgra_to_rgba(pixels);
  return RgbaImage{static_cast<std::uint32_t>(size.bmWidth), static_cast<std::uint32_t>(size.bmHeight), std::move(pixels)};
}

std::vector<std::uint8_t> icon_png_for_path(std::string_view executable_path) {
  const std::optional<RgbaImage> image = icon_rgba_for_path(executable_path);
  if (!image) return {};
  return encode_png(*image);
}

std::vector<IconResult> extract_icons(std::span<const IconRequest> requests) {
  std::vector<IconResult> results;
  results.reserve(requests.size());
  for (const IconRequest& request : requests)
    results.push_back({request.application_id, icon_png_for_path(request.executable_path)});
  return results;
}

}  // namespace hourloom::win32
