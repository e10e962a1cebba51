#pragma once

#include <windows.h>
#include <shellapi.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/app/desktop.hpp"
#include "platform/windows/win32_handles.hpp"

namespace hourloom::win32 {

// The tray icon and its menu, on the notification area's version 4
// behaviour. UI thread only. The owner window passes its messages to
// handle(): the icon's callback, the menu's commands and the taskbar's
// return, after which the icon is added again (Explorer forgets it).
class NotifyIcon {
 public:
  static constexpr UINT kCallbackMessage = WM_APP + 2;

  NotifyIcon(HWND owner, TraySpec spec);
  ~NotifyIcon();
  NotifyIcon(const NotifyIcon&) = delete;
  NotifyIcon& operator=(const NotifyIcon&) = delete;

  void set_tooltip(std::string_view text);
  void set_item_text(std::string_view item_id, std::string_view text);
  void set_item_enabled(std::string_view item_id, bool enabled);
  std::optional<LRESULT> handle(UINT message, WPARAM wparam, LPARAM lparam);

  // What the notification area was last given, and the menu it shows.
  bool added() const { return added_; }
  const std::wstring& tooltip() const { return tooltip_; }
  HMENU menu() const { return menu_; }
  // The WM_COMMAND identifier of a menu item; 0 when there is none.
  UINT command_id(std::string_view item_id) const;

 private:
  bool add();
  void update_tooltip();
  void show_menu(POINT at);
  NOTIFYICONDATAW icon_data(UINT flags) const;

  HWND owner_;
  TraySpec spec_;
  HICON icon_ = nullptr;
  IconHandle owned_icon_;  // null when the icon is the system's shared one
  HMENU menu_ = nullptr;
  std::wstring tooltip_;
  bool added_ = false;
};

}  // namespace hourloom::win32
