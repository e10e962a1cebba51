#include "platform/linux/app_icon.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace hourloom {
namespace {

struct Surface {
  explicit Surface(int size) : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size)) {}
  ~Surface() { cairo_surface_destroy(surface); }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  cairo_surface_t* surface;
};

void rounded_square(cairo_t* cr, double size, double radius) {
  constexpr double quarter = std::numbers::pi / 2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, size - radius, radius, radius, -quarter, 0);
  cairo_arc(cr, size - radius, size - radius, radius, 0, quarter);
  cairo_arc(cr, radius, size - radius, radius, quarter, 2 * quarter);
  cairo_arc(cr, radius, radius, radius, 2 * quarter, 3 * quarter);
  cairo_close_path(cr);
}

void draw(cairo_surface_t* surface, int pixels) {
  const double size = pixels;
  cairo_t* cr = cairo_create(surface);
  rounded_square(cr, size, size * 0.22);
  cairo_set_source_rgb(cr, 0x7c / 255.0, 0x8c / 255.0, 1.0);
  cairo_fill(cr);

  const double centre = size / 2;
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, std::max(1.5, size * 0.085));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_arc(cr, centre, centre, size * 0.3, 0, 2 * std::numbers::pi);
  cairo_stroke(cr);
  cairo_move_to(cr, centre, centre - size * 0.18);
  cairo_line_to(cr, centre, centre);
  cairo_line_to(cr, centre + size * 0.12, centre + size * 0.07);
  cairo_stroke(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
}

// Cairo keeps premultiplied native-endian words.
std::uint32_t straight_argb(std::uint32_t premultiplied) {
  const std::uint32_t alpha = premultiplied >> 24;
  if (alpha == 0) return 0;
  auto channel = [&](int shift) { return (((premultiplied >> shift) & 0xffu) * 255u + alpha / 2) / alpha; };
  return alpha << 24 | channel(16) << 16 | channel(8) << 8 | channel(0);
}

template <class Write>
void for_each_pixel(int size, Write write) {
  Surface canvas(size);
  draw(canvas.surface, size);
  const unsigned char* data = cairo_image_surface_get_data(canvas.surface);
  const int stride = cairo_image_surface_get_stride(canvas.surface);
  for (int y = 0; y < size; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < size; ++x) write(straight_argb(row[x]));
  }
}

}  // namespace

std::vector<std::uint8_t> app_icon_argb(int size) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4);
  for_each_pixel(size, [&](std::uint32_t argb) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(argb >> shift));
  });
  return bytes;
}

GdkPixbuf* app_icon_pixbuf(int size) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  int index = 0;
  for_each_pixel(size, [&](std::uint32_t argb) {
    guchar* pixel = pixels + static_cast<std::ptrdiff_t>(index / size) * stride + (index % size) * 4;
    pixel[0] = static_cast<guchar>(argb >> 16);
    pixel[1] = static_cast<guchar>(argb >> 8);
    pixel[2] = static_cast<guchar>(argb);
    pixel[3] = static_cast<guchar>(argb >> 24);
    ++index;
  });
  return pixbuf;
}

}  // namespace hourloom
