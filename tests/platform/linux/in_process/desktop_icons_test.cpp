/*
 * Checks that an executable's path leads through its desktop entry to an icon, returned as PNG
 * data of 32 by 32 pixels. The fixture writes a program and an entry for it, and each test chooses
 * the Icon value: a file path, a theme name or something that cannot be found. Results are decoded
 * again to compare their size.
 */
#include "platform/linux/desktop_icons.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <thread>

#include "platform/linux/desktop_entry.hpp"
#include "headless/temp_dir.hpp"

namespace hourloom {
namespace {

namespace fs = std::filesystem;

// Width and height of an encoded image; zero when it does not decode.
std::pair<int, int> png_size(const std::vector<std::uint8_t>& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  std::pair<int, int> size{0, 0};
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    // The loader owns this image, so its size is read before the loader is released and the image
    // gets no unref of its own.
    GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader);
    size = {gdk_pixbuf_get_width(image), gdk_pixbuf_get_height(image)};
  }
  g_object_unref(loader);
  return size;
}

void write_png(const fs::path& file, int size) {
  fs::create_directories(file.parent_path());
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
  gdk_pixbuf_fill(image, 0x4a5bdcff);
  // A failed assertion leaves only this helper; the calling test goes on.
  ASSERT_TRUE(gdk_pixbuf_save(image, file.c_str(), "png", nullptr, nullptr));
  g_object_unref(image);
}

class DesktopIconsTest : public ::testing::Test {
 protected:
  void entry(const std::string& icon) {
    fs::create_directories(applications);
    std::ofstream(applications / "tool.desktop") << "[Desktop Entry]\nType=Application\nName=Tool\nIcon=" << icon
                                                 << "\nExec=" << quote_exec_argument(program.string()) << "\n";
  }

  hourloom::testing::TempDir dir;
  // Declared after dir and before icons, because each is initialised from the ones above it.
  fs::path applications = dir.path() / "applications";
  fs::path program = [this] {
    const fs::path file = dir.path() / "bin" / "tool";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "#!/bin/sh\n";
    return file;
  }();
  DesktopIcons icons{{applications}};
};

TEST_F(DesktopIconsTest, IconFileNamedByTheEntryAt32Pixels) {
  write_png(dir.path() / "art" / "tool.png", 64);
  entry((dir.path() / "art" / "tool.png").string());
  // The file is 64 pixels wide, so 32 shows that the icon was scaled down.
  EXPECT_EQ(png_size(icons.icon_png_for_path(program.string())), std::pair(32, 32));
}

TEST_F(DesktopIconsTest, IconNameFromTheThemeOnTheMainThreadAndFromTheFoldersElsewhere) {
  // The theme searches the user's data folder, where the off-thread lookup looks too.
  write_png(fs::path(g_get_user_data_dir()) / "icons" / "hicolor" / "48x48" / "apps" / "hourloom-test-tool.png", 48);
  // The default theme may have been loaded before the file was written; the rescan lets it notice
  // the new icon.
  gtk_icon_theme_rescan_if_needed(gtk_icon_theme_get_default());
  entry("hourloom-test-tool");
  EXPECT_EQ(png_size(icons.icon_png_for_path(program.string())), std::pair(32, 32));
  std::vector<std::uint8_t> elsewhere;
  // Joined at once, so the result is complete before it is read.
  std::thread([&] { elsewhere = icons.icon_png_for_path(program.string()); }).join();
  EXPECT_EQ(png_size(elsewhere), std::pair(32, 32));
}

TEST_F(DesktopIconsTest, NothingWithoutAnEntryOrAnIcon) {
  EXPECT_TRUE(icons.icon_png_for_path(program.string()).empty()) << "no entry";
  // The entry now matches, but its icon name is in no theme; the next step does the same with a
  // path to a missing file.
  entry("no-such-icon-anywhere");
  EXPECT_TRUE(icons.icon_png_for_path(program.string()).empty());
  entry((dir.path() / "missing.png").string());
  EXPECT_TRUE(icons.icon_png_for_path(program.string()).empty());
  EXPECT_TRUE(icons.icon_png_for_path("").empty()) << "the protected application";
}

}  // namespace
}  // namespace hourloom
