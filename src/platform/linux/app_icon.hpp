#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <span>
#include <vector>

namespace hourloom {

// One rendering of the application icon: the PNG file the package installs as
// share/icons/hicolor/<size>x<size>/apps/org.hourloom.Hourloom.png.
struct AppIconImage {
  int size;
  std::span<const std::uint8_t> png;
};

// Every rendering compiled into the program, smallest first. They are made at
// build time from the one drawing of the icon (data/icons/org.hourloom.Hourloom.svg),
// so the window icon, the tray icon and the installed icon are the same pixels.
std::span<const AppIconImage> app_icon_images();

// The icon at one of the rendered sizes as straight (not premultiplied) ARGB,
// one 32-bit big-endian word per pixel: the image format of a
// StatusNotifierItem's IconPixmap. Empty for a size that was not rendered.
std::vector<std::uint8_t> app_icon_argb(int size);

// The same icon as a pixbuf with alpha for window icons; the caller owns the
// reference. Null for a size that was not rendered.
GdkPixbuf* app_icon_pixbuf(int size);

}  // namespace hourloom
