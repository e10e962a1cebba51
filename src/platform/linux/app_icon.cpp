/*
 * Decodes one of the PNG renderings compiled into the program and hands it out as a pixbuf or as
 * ARGB bytes. app_icon_argb builds on app_icon_pixbuf, so both know the same sizes. A size must
 * match exactly, as nothing is scaled.
 */
#include "platform/linux/app_icon.hpp"

#include <algorithm>
#include <cstddef>

namespace hourloom {

GdkPixbuf* app_icon_pixbuf(int size) {
  const auto images = app_icon_images();
  const auto image = std::ranges::find(images, size, &AppIconImage::size);
  if (image == images.end()) return nullptr;

  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  const bool decoded = gdk_pixbuf_loader_write(loader, image->png.data(), image->png.size(), nullptr) != FALSE;
  // Closing is needed also after a failed write, to release the loader's state.
  if (gdk_pixbuf_loader_close(loader, nullptr) != FALSE && decoded) pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (pixbuf != nullptr) {
    // Window managers and tray hosts take the icon with an alpha channel.
    pixbuf = gdk_pixbuf_get_has_alpha(pixbuf) != FALSE ? GDK_PIXBUF(g_object_ref(pixbuf)) : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  }
  // The loader owns the pixbuf it returned; the extra reference or the copy with alpha taken above
  // is what outlives this release.
  g_object_unref(loader);
  return pixbuf;
}

std::vector<std::uint8_t> app_icon_argb(int size) {
  GdkPixbuf* pixbuf = app_icon_pixbuf(size);
  if (pixbuf == nullptr) return {};
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    // Rows can be padded at the end, so the row start comes from the stride and not from width *
    // 4.
    const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const guchar* rgba = row + static_cast<std::ptrdiff_t>(x) * 4;
      // Moves alpha to the front: the RGBA bytes 255, 128, 0, 64 become 64, 255, 128, 0.
      bytes.insert(bytes.end(), {rgba[3], rgba[0], rgba[1], rgba[2]});
    }
  }
  g_object_unref(pixbuf);
  return bytes;
}

}  // namespace hourloom
