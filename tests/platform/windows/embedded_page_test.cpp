// The page as compiled into hourloom.exe by the cross build: every file of
// the built page, byte for byte, with its MIME type.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "core/app/page_assets.hpp"
#include "core/app/page_mime.hpp"

namespace hourloom {
namespace {

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedPageTest, HoldsEveryFileOfThePageByteForByte) {
  // The build host's folder, seen through Wine's drive for the root of the file system.
  const std::filesystem::path root = std::filesystem::path("Z:" HOURLOOM_EMBEDDED_PAGE_DIR);
  ASSERT_TRUE(std::filesystem::exists(root / "index.html")) << root;
  std::set<std::string> on_disk;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) on_disk.insert(std::filesystem::relative(entry.path(), root).generic_string());
  }

  const AssetTable assets = embedded_assets();
  std::set<std::string> embedded;
  for (const Asset& asset : assets) {
    SCOPED_TRACE(std::string(asset.path));
    embedded.insert(std::string(asset.path));
    EXPECT_EQ(asset.mime_type, page_mime_type(asset.path));
    const std::string bytes(reinterpret_cast<const char*>(asset.bytes.data()), asset.bytes.size());
    EXPECT_EQ(bytes, read_file(root / std::string(asset.path)));
  }
  EXPECT_EQ(embedded, on_disk);
  const Asset* index = find_asset(assets, "/");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->mime_type, "text/html; charset=utf-8");
}

TEST(PageMimeTypeTest, FollowsTheExtensionInAnyCase) {
  struct Case {
    const char* path;
    const char* type;
  };
  for (const Case& c : {Case{"index.html", "text/html; charset=utf-8"}, Case{"assets/App-x1.JS", "text/javascript; charset=utf-8"},
                        Case{"a.woff2", "font/woff2"}, Case{"a.woff", "font/woff"}, Case{"icons.d/readme", "application/octet-stream"},
                        Case{"noextension", "application/octet-stream"}}) {
    EXPECT_EQ(page_mime_type(c.path), c.type) << c.path;
  }
}

}  // namespace
}  // namespace hourloom
