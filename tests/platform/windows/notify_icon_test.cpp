#include "platform/windows/notify_icon.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace hourloom::win32 {
namespace {

using testing::test_directory;

SIZE icon_size(HICON icon) {
  ICONINFO info{};
  if (GetIconInfo(icon, &info) == 0) return {};
  BITMAP bitmap{};
  GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  // A mask-only icon holds its AND and XOR masks one above the other.
  return {bitmap.bmWidth, info.hbmColor != nullptr ? bitmap.bmHeight : bitmap.bmHeight / 2};
}

// The taskbar follows its monitor's DPI, which may change while the program
// runs; an icon loaded for the process's start-up DPI would be blurred or
// cut there. GetSystemMetricsForDpi(SM_CXSMICON) is the notification area's
// icon size at a DPI.
TEST(NotifyIconImage, TakesTheSmallIconSizeOfTheDpiAskedFor) {
  HMODULE program = LoadLibraryExW((test_directory() / L"hourloom.exe").c_str(), nullptr,
                                   LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(program, nullptr);
  ASSERT_NE(GetSystemMetricsForDpi(SM_CXSMICON, 96), GetSystemMetricsForDpi(SM_CXSMICON, 192));
  for (const UINT dpi : {96u, 144u, 192u}) {
    SCOPED_TRACE(dpi);
    HICON icon = load_small_icon(program, 1, dpi);
    ASSERT_NE(icon, nullptr);
    const SIZE size = icon_size(icon);
    EXPECT_EQ(size.cx, GetSystemMetricsForDpi(SM_CXSMICON, dpi));
    EXPECT_EQ(size.cy, GetSystemMetricsForDpi(SM_CYSMICON, dpi));
    DestroyIcon(icon);
  }
  FreeLibrary(program);
}

}  // namespace
}  // namespace hourloom::win32
