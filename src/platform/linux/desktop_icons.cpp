/*
 * Turns an executable's path into the PNG bytes of its application icon. The desktop entry that
 * runs the executable supplies an icon name or file, load_icon picks the loader for it, and the
 * pixbuf passes through to_rgba to the PNG encoder. The result is empty when the entry or the icon
 * cannot be found.
 */
#include "platform/linux/desktop_icons.hpp"

#include <gtk/gtk.h>

#include "core/icons/png.hpp"
#include "platform/linux/desktop_entry.hpp"
#include "platform/linux/glib_util.hpp"
#include "platform/linux/main_thread.hpp"

namespace hourloom {
namespace fs = std::filesystem;
namespace {

GdkPixbuf* load_file(const fs::path& file) {
  // Scales to fit and keeps the proportions, so a 64x32 picture comes out as 32x16.
  return gdk_pixbuf_new_from_file_at_size(file.c_str(), kAppIconSize, kAppIconSize, nullptr);
}

// Without GTK (off the main thread) the themes cannot be asked; the fixed
// hicolor fallback theme and the pixmaps folder still find most icons.
GdkPixbuf* load_from_folders(const std::string& name) {
  // The user's own data folder is searched before the system's.
  std::vector<fs::path> bases{fs::path(g_get_user_data_dir())};
  for (const gchar* const* dir = g_get_system_data_dirs(); *dir != nullptr; ++dir) bases.emplace_back(*dir);
  for (const fs::path& base : bases) {
    // Tries the wanted size first, then larger ones that scale down well; the small ones that must
    // be enlarged come last.
    for (const char* size : {"32x32", "48x48", "64x64", "128x128", "256x256", "scalable", "24x24", "16x16"}) {
      for (const char* extension : {".png", ".svg"}) {
        const fs::path file = base / "icons" / "hicolor" / size / "apps" / (name + extension);
        if (fs::is_regular_file(file)) return load_file(file);
      }
    }
    for (const char* extension : {".png", ".svg", ".xpm"}) {
      const fs::path file = base / "pixmaps" / (name + extension);
      if (fs::is_regular_file(file)) return load_file(file);
    }
  }
  return nullptr;
}

GdkPixbuf* load_from_theme(const std::string& name) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (theme == nullptr) return nullptr;
  // Without the forced size the theme may return an icon smaller than asked for.
  return gtk_icon_theme_load_icon(theme, name.c_str(), kAppIconSize, GTK_ICON_LOOKUP_FORCE_SIZE, nullptr);
}

GdkPixbuf* load_icon(const std::string& icon) {
  if (icon.empty()) return nullptr;
  if (fs::path(icon).is_absolute()) return load_file(icon);
  // GTK may be used only on its main thread and needs a display; the thread is checked first, so
  // other threads do not touch GDK here.
  if (on_main_thread() && gdk_display_get_default() != nullptr) return load_from_theme(icon);
  return load_from_folders(icon);
}

RgbaImage to_rgba(GdkPixbuf* pixbuf) {
  RgbaImage image;
  // The loop below reads one byte per channel in RGB order, so other layouts leave before it.
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) return image;
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf) != FALSE;
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      // Pixels are 3 or 4 bytes wide: without alpha, x = 2 starts at byte 6, and the missing alpha
      // is filled in as opaque.
      const guchar* pixel = row + x * channels;
      image.pixels.insert(image.pixels.end(), {pixel[0], pixel[1], pixel[2], alpha ? pixel[3] : guchar{255}});
    }
  }
  return image;
}

}  // namespace

DesktopIcons::DesktopIcons(std::vector<fs::path> application_dirs) : application_dirs_(std::move(application_dirs)) {}

std::vector<std::uint8_t> DesktopIcons::icon_png_for_path(const std::string& executable_path) {
  if (executable_path.empty()) return {};
  const auto entry = desktop_entry_for_executable(executable_path, application_dirs_);
  if (!entry) return {};
  // Holds the loader's new reference, so the pixbuf is released once the PNG is encoded.
  GObjectPtr<GdkPixbuf> pixbuf(load_icon(entry->icon));
  if (!pixbuf) return {};
  return encode_png(to_rgba(pixbuf.get()));
}

}  // namespace hourloom
