#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <vector>

namespace hourloom {

// The program's icon, drawn at the requested square size: a clock on the accent colour.
// As straight (not premultiplied) ARGB, one 32-bit big-endian word per pixel:
// the image format of a StatusNotifierItem's IconPixmap.
std::vector<std::uint8_t> app_icon_argb(int size);

// The same icon as a pixbuf for window icons; the caller owns the reference.
GdkPixbuf* app_icon_pixbuf(int size);

}  // namespace hourloom
