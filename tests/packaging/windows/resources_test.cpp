// The resources the build puts into hourloom.exe and hourloom-cli.exe, read
// back through the same calls Explorer, Task Manager and the program use.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// Reads the version strings, icons and manifest out of the built programs and compares them with
// the values the build was given. Library maps a program as data, without running its code, and
// owns that mapping: pointers got from LockResource hold only while it lives. The version case
// goes through the file-version calls instead and needs no Library. The icon is checked twice,
// first its directory for the sizes on offer, then the loaded pixels. The manifest too is checked
// twice, through an activation context and as plain text.
struct Library {
  explicit Library(const wchar_t* path)
      : module(LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  // The destructor frees the module, so a copy would free it a second time.
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library() {
    if (module != nullptr) FreeLibrary(module);
  }
  // Null when loading failed.
  HMODULE module;
};

// What differs between the two programs; path is the built file, while file_name is the name its
// version resource must carry.
struct Program {
  const wchar_t* path;
  const wchar_t* description;
  const wchar_t* internal_name;
  const wchar_t* file_name;
};

const std::array<Program, 2> kPrograms{{
    {HOURLOOM_APP_EXE, L"Hourloom", L"hourloom", L"hourloom.exe"},
    {HOURLOOM_CLI_EXE, L"Hourloom command line", L"hourloom-cli", L"hourloom-cli.exe"},
}};

// Looks in one string table only, so a string stored under another language or code page counts as
// missing, as does an empty one. The value points into block and is copied out.
std::optional<std::wstring> version_string(const std::vector<std::uint8_t>& block, const std::wstring& name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring query = L"\\StringFileInfo\\040904B0\\" + name;
  if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || length == 0) return std::nullopt;
  return std::wstring(static_cast<const wchar_t*>(value));
}

TEST(ProgramResources, VersionResourceDescribesEachProgram) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.file_name);
    const DWORD size = GetFileVersionInfoSizeW(program.path, nullptr);
    // A size of 0 means there is no version resource to read, and the rest would work on an empty
    // block.
    ASSERT_GT(size, 0u);
    std::vector<std::uint8_t> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(program.path, 0, size, block.data()));

    EXPECT_EQ(version_string(block, L"FileDescription"), program.description);
    EXPECT_EQ(version_string(block, L"ProductName"), L"Hourloom");
    EXPECT_EQ(version_string(block, L"CompanyName"), L"Hourloom developers");
    EXPECT_EQ(version_string(block, L"LegalCopyright"), L"\u00a9 2026 Hourloom developers");
    EXPECT_EQ(version_string(block, L"OriginalFilename"), program.file_name);
    EXPECT_EQ(version_string(block, L"InternalName"), program.internal_name);
    EXPECT_EQ(version_string(block, L"FileVersion"), HOURLOOM_TEST_VERSION);
    EXPECT_EQ(version_string(block, L"ProductVersion"), HOURLOOM_TEST_VERSION);

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // MAKELONG takes the low word first. Version 1.2.3 gives 0x00010002 here and 0x00030000 below,
    // where the fourth part of the version has to be 0.
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(HOURLOOM_TEST_VERSION_MINOR, HOURLOOM_TEST_VERSION_MAJOR));
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, HOURLOOM_TEST_VERSION_PATCH));
  }
}

#pragma pack(push, 2)
// Mirrors the 14 bytes of an entry in the resource. Without the two-byte packing the compiler
// would pad it to 16, and each entry after the first would be read from the wrong place.
struct GroupIconEntry {
  BYTE width;
  BYTE height;
  BYTE colours;
  BYTE reserved;
  WORD planes;
  WORD bit_count;
  DWORD bytes;
  // The number of the RT_ICON resource with the image, where an .ico file has an offset.
  WORD id;
};
// Six bytes, with count entries following directly.
struct GroupIconHeader {
  WORD reserved;
  WORD type;
  WORD count;
};
#pragma pack(pop)

// The 32-bit pixels of an icon as GDI hands them over, top row first.
std::vector<RGBQUAD> icon_pixels(HICON icon, int size) {
  // GetIconInfo creates two bitmaps that the caller has to delete, the colour one and the mask.
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return {};
  std::vector<RGBQUAD> pixels(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = size;
  // A negative height asks for the top row first; otherwise pixels[0] would be the bottom left
  // corner.
  format.bmiHeader.biHeight = -size;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  // An icon without a colour bitmap counts as 0 rows and so ends as an empty result, like a short
  // read.
  const int rows = info.hbmColor == nullptr
                       ? 0
                       : GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(size), pixels.data(), &format,
                                   DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  if (rows != size) return {};
  return pixels;
}

TEST(ProgramResources, IconOneHoldsEverySizeTheShellAsksFor) {
  const std::set<int> expected{16, 20, 24, 32, 40, 48, 64, 256};
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.file_name);
    Library library(program.path);
    ASSERT_NE(library.module, nullptr);
    HRSRC group = FindResourceW(library.module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    ASSERT_NE(group, nullptr);
    // The memory belongs to the module, so nothing is freed here.
    const auto* header = static_cast<const GroupIconHeader*>(LockResource(LoadResource(library.module, group)));
    ASSERT_NE(header, nullptr);
    const auto* entries = reinterpret_cast<const GroupIconEntry*>(header + 1);
    std::set<int> sizes;
    for (WORD i = 0; i < header->count; ++i) {
      // A width of 0 stands for 256.
      sizes.insert(entries[i].width == 0 ? 256 : entries[i].width);
      EXPECT_EQ(entries[i].bit_count, 32) << "entry " << i;
    }
    // Compared as sets, so a missing size and an unexpected one both fail.
    EXPECT_EQ(sizes, expected);
  }
}

// The rendering itself: a transparent rounded corner and the accent colour
// inside the tile, so a blank render, a lost alpha channel or swapped colour
// channels show. The 256 image is stored as PNG, which the system decodes.
TEST(ProgramResources, IconLoadsAtEachSizeWithTheRenderedArtwork) {
  Library library(HOURLOOM_APP_EXE);
  ASSERT_NE(library.module, nullptr);
  for (int size : {16, 32, 48, 256}) {
    SCOPED_TRACE(size);
    // Without LR_SHARED the icon belongs to the caller, hence the DestroyIcon once its pixels are
    // copied.
    auto* icon = static_cast<HICON>(LoadImageW(library.module, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr);
    const std::vector<RGBQUAD> pixels = icon_pixels(icon, size);
    DestroyIcon(icon);
    ASSERT_FALSE(pixels.empty());
    const RGBQUAD corner = pixels[0];
    // rgbReserved carries the alpha: 0 is fully transparent, 255 opaque.
    EXPECT_EQ(corner.rgbReserved, 0);
    // Left of the clock face, halfway down: the tile's #7c8cff.
    const RGBQUAD tile = pixels[static_cast<std::size_t>(size / 2 * size + size / 16)];
    EXPECT_EQ(tile.rgbReserved, 255);
    // Two steps of tolerance absorb rounding, while red and blue swapped would be 0x83 apart.
    EXPECT_NEAR(tile.rgbRed, 0x7c, 2);
    EXPECT_NEAR(tile.rgbGreen, 0x8c, 2);
    EXPECT_NEAR(tile.rgbBlue, 0xff, 2);
  }
}

// The system must accept the manifest (a malformed one stops the program
// from starting at all on Windows) and read each setting under the namespace
// it was written in: a misspelt namespace is silently ignored there.
TEST(ProgramResources, DesktopManifestIsAcceptedWithItsSettings) {
  ACTCTXW request{};
  request.cbSize = sizeof request;
  // lpResourceName is read only with this flag set.
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpSource = HOURLOOM_APP_EXE;
  request.lpResourceName = MAKEINTRESOURCEW(1);
  HANDLE context = CreateActCtxW(&request);
  // Failure is INVALID_HANDLE_VALUE, not null.
  ASSERT_NE(context, INVALID_HANDLE_VALUE) << GetLastError();

  struct Setting {
    const wchar_t* ns;
    const wchar_t* name;
    const wchar_t* value;
  };
  const Setting settings[] = {
      {L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware", L"true/pm"},
      {L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness", L"PerMonitorV2, PerMonitor"},
      {L"http://schemas.microsoft.com/SMI/2019/WindowsSettings", L"activeCodePage", L"UTF-8"},
  };
  for (const Setting& setting : settings) {
    // Starts zeroed, so a failed query compares as an empty string.
    wchar_t value[64] = {};
    SIZE_T written = 0;
    EXPECT_TRUE(QueryActCtxSettingsW(0, context, setting.ns, setting.name, value, std::size(value), &written))
        << setting.name;
    EXPECT_STREQ(value, setting.value) << setting.name;
  }
  // Must stay after the last query, which needs the context.
  ReleaseActCtx(context);

  // What the settings API does not answer, the text must still say.
  Library library(HOURLOOM_APP_EXE);
  HRSRC manifest = FindResourceW(library.module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(manifest, nullptr);
  // A resource has no terminating null, so its length comes from SizeofResource.
  const std::string text(static_cast<const char*>(LockResource(LoadResource(library.module, manifest))),
                         SizeofResource(library.module, manifest));
  // Plain substring matches: even another attribute order or spacing in the manifest fails here.
  for (const char* part : {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                           "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
                           "<requestedExecutionLevel level=\"asInvoker\""})
    EXPECT_NE(text.find(part), std::string::npos) << part;
}

}  // namespace
