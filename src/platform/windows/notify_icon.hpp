#pragma once

#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/desktop.hpp"
#include "platform/windows/win32_handles.hpp"

namespace hourloom::win32 {

// The notification area as the icon reaches it: Shell_NotifyIconW, and how
// long to wait before trying again an add it refused.
struct NotifyArea {
  std::function<BOOL(DWORD message, NOTIFYICONDATAW* data)> call = [](DWORD message, NOTIFYICONDATAW* data) {
    return Shell_NotifyIconW(message, data);
  };
  std::chrono::milliseconds first_retry = std::chrono::seconds(1);
  // Every retry was refused: the user would have no way back to the program.
  std::function<void()> gave_up;
};

// The program's small icon (`resource` of `module`) in the size of `dpi`.
HICON load_small_icon(HINSTANCE module, WORD resource, UINT dpi);

// The tray icon and its menu, on the notification area's version 4
// behaviour. UI thread only. The owner window passes its messages to
// handle(): the icon's callback, the menu's commands, the retry timer and
// the taskbar's return, after which the icon is added again (Explorer
// forgets it).
//
// At log-on the program may start before Explorer's taskbar, which refuses
// the icon until it is ready and announces itself with `TaskbarCreated` only
// when it (re)starts: a refused add is tried again after 1, 2, 4, ... seconds,
// about a minute in all, as well as on that message.
class NotifyIcon {
 public:
  static constexpr UINT kCallbackMessage = WM_APP + 2;
  static constexpr UINT_PTR kRetryTimer = 0x4e49;  // on the owner window
  static constexpr int kRetries = 6;

  NotifyIcon(HWND owner, TraySpec spec, NotifyArea area = {});
  ~NotifyIcon();
  NotifyIcon(const NotifyIcon&) = delete;
  NotifyIcon& operator=(const NotifyIcon&) = delete;

  void set_tooltip(std::string_view text);
  void set_item_text(std::string_view item_id, std::string_view text);
  void set_item_enabled(std::string_view item_id, bool enabled);
  // A submenu item's entries; the checked one is shown with a radio mark.
  void set_item_choices(std::string_view item_id, const std::vector<TrayChoice>& choices);
  std::optional<LRESULT> handle(UINT message, WPARAM wparam, LPARAM lparam);
  // A balloon from the icon, which Windows 10 and later show as a toast. It
  // offers no buttons; `clicked` runs when the user clicks it. Nothing while
  // the icon is not in the area.
  void show_balloon(std::string_view title, std::string_view body, std::function<void()> clicked);

  // What the notification area was last given, and the menu it shows.
  bool added() const { return added_; }
  const std::wstring& tooltip() const { return tooltip_; }
  HMENU menu() const { return menu_; }
  // The WM_COMMAND identifier of a menu item; 0 when there is none.
  UINT command_id(std::string_view item_id) const;

 private:
  bool add();
  // The choice id a menu command stands for; empty when it is no choice.
  std::string choice_of(UINT command) const;
  void add_or_retry();
  void load_icon();
  void update_tooltip();
  void show_menu(POINT at);
  NOTIFYICONDATAW icon_data(UINT flags) const;

  HWND owner_;
  TraySpec spec_;
  NotifyArea area_;
  int retries_left_ = 0;
  std::chrono::milliseconds next_retry_{0};
  HICON icon_ = nullptr;
  IconHandle owned_icon_;  // null when the icon is the system's shared one
  HMENU menu_ = nullptr;
  std::wstring tooltip_;
  bool added_ = false;
  std::function<void()> balloon_clicked_;
  std::map<std::string, std::vector<std::string>, std::less<>> choices_;  // by submenu item: the choices' ids in order
};

}  // namespace hourloom::win32
