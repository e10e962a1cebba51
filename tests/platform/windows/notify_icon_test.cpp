#include "platform/windows/notify_icon.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text_utf16.hpp"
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

// The project submenu: its entries are replaced whole, the one in effect
// carries the radio mark, and a pick comes back as the choice's own id.
TEST(NotifyIconMenu, ASubmenuShowsItsChoicesAndReportsThePickedOne) {
  HWND owner = CreateWindowExW(0, L"STATIC", L"tray owner", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  std::vector<std::string> picked;
  TraySpec spec;
  spec.id = "main";
  spec.items = {{"open", "Open Hourloom"}, {"project", "Project", true}, {"", ""}, {"quit", "Quit Hourloom"}};
  spec.on_menu = [&](std::string_view id) { picked.emplace_back(id); };
  NotifyArea area;
  area.call = [](DWORD, NOTIFYICONDATAW*) { return TRUE; };
  {
    NotifyIcon icon(owner, spec, area);
    HMENU submenu = GetSubMenu(icon.menu(), 1);
    ASSERT_NE(submenu, nullptr);
    auto entries = [&] {
      std::vector<std::string> result;
      for (int i = 0; i < GetMenuItemCount(submenu); ++i) {
        wchar_t text[64] = {};
        GetMenuStringW(submenu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        const bool checked = (GetMenuState(submenu, static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED) != 0;
        result.push_back((checked ? "*" : "") + utf16_to_utf8(text));
      }
      return result;
    };
    icon.set_item_choices("project", {{"project:none", "No project", false}, {"project:7", "Acme", true}});
    EXPECT_EQ(entries(), (std::vector<std::string>{"No project", "*Acme"}));
    icon.set_item_choices("project", {{"project:none", "No project", true}, {"project:8", "Beta", false}});
    EXPECT_EQ(entries(), (std::vector<std::string>{"*No project", "Beta"}));
    icon.set_item_text("project", "Project now");
    wchar_t text[64] = {};
    GetMenuStringW(icon.menu(), 1, text, 64, MF_BYPOSITION);
    EXPECT_STREQ(text, L"Project now");

    icon.handle(WM_COMMAND, MAKEWPARAM(GetMenuItemID(submenu, 1), 0), 0);
    icon.handle(WM_COMMAND, MAKEWPARAM(icon.command_id("quit"), 0), 0);
    EXPECT_EQ(picked, (std::vector<std::string>{"project:8", "quit"}));
  }
  DestroyWindow(owner);
}

}  // namespace
}  // namespace hourloom::win32
