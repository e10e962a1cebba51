#include "platform/windows/notify_icon.hpp"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cwchar>
#include <utility>

#include "core/text_utf16.hpp"
#include "platform/windows/ui_thread.hpp"

namespace hourloom::win32 {
namespace {

constexpr UINT kIconId = 1;
// Menu items take the identifiers from here on, in menu order.
constexpr UINT kFirstCommand = 100;
// A submenu's choices take theirs from a block of their own per item, far
// above the items': kFirstChoice + item index * kChoicesPerItem + choice index.
constexpr UINT kFirstChoice = 10000;
constexpr UINT kChoicesPerItem = 1000;
// The program's icon resource, when the executable carries one.
constexpr WORD kAppIconResource = 1;

}  // namespace

// The small icon at `dpi`. LoadIconMetric would take the process's
// system DPI, which a DPI change leaves as it was: the size is asked for the
// DPI of the taskbar's monitor instead. LoadIconWithScaleDown scales a
// larger image down rather than a smaller one up; it lives in version 6 of
// the common controls, which a program without their manifest does not get.
HICON load_small_icon(HINSTANCE module, WORD resource, UINT dpi) {
  const int width = GetSystemMetricsForDpi(SM_CXSMICON, dpi);
  const int height = GetSystemMetricsForDpi(SM_CYSMICON, dpi);
  using LoadIconWithScaleDownFunction = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);
  if (HMODULE controls = GetModuleHandleW(L"comctl32.dll"); controls != nullptr || (controls = LoadLibraryW(L"comctl32.dll")) != nullptr) {
    if (auto load = reinterpret_cast<LoadIconWithScaleDownFunction>(
            reinterpret_cast<void*>(GetProcAddress(controls, "LoadIconWithScaleDown")))) {
      HICON icon = nullptr;
      if (SUCCEEDED(load(module, MAKEINTRESOURCEW(resource), width, height, &icon)) && icon != nullptr) return icon;
    }
  }
  return static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(resource), IMAGE_ICON, width, height, LR_DEFAULTCOLOR));
}

NotifyIcon::NotifyIcon(HWND owner, TraySpec spec, NotifyArea area)
    : owner_(owner), spec_(std::move(spec)), area_(std::move(area)) {
  load_icon();
  menu_ = CreatePopupMenu();
  for (std::size_t i = 0; i < spec_.items.size(); ++i) {
    const TrayItemSpec& item = spec_.items[i];
    if (item.id.empty()) {
      AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr);
    } else if (item.submenu) {
      // Given an identifier too, so its text can change like any item's.
      std::wstring text = utf8_to_utf16(item.text);
      MENUITEMINFOW info{};
      info.cbSize = sizeof(info);
      info.fMask = MIIM_ID | MIIM_STRING | MIIM_SUBMENU;
      info.wID = kFirstCommand + static_cast<UINT>(i);
      info.hSubMenu = CreatePopupMenu();
      info.dwTypeData = text.data();
      InsertMenuItemW(menu_, static_cast<UINT>(i), TRUE, &info);
    } else {
      AppendMenuW(menu_, MF_STRING, kFirstCommand + i, utf8_to_utf16(item.text).c_str());
    }
  }
  tooltip_ = utf8_to_utf16(spec_.tooltip);
  add_or_retry();
}

NotifyIcon::~NotifyIcon() {
  KillTimer(owner_, kRetryTimer);
  if (added_) {
    NOTIFYICONDATAW data = icon_data(0);
    area_.call(NIM_DELETE, &data);
  }
  if (menu_ != nullptr) DestroyMenu(menu_);
}

NOTIFYICONDATAW NotifyIcon::icon_data(UINT flags) const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = owner_;
  data.uID = kIconId;
  data.uFlags = flags;
  data.uCallbackMessage = kCallbackMessage;
  data.hIcon = icon_;
  // The area holds 127 characters and a terminator; a longer text is cut.
  const std::size_t length = std::min(tooltip_.size(), std::size(data.szTip) - 1);
  std::wmemcpy(data.szTip, tooltip_.data(), length);
  data.szTip[length] = L'\0';
  return data;
}

void NotifyIcon::load_icon() {
  // The owner is a top-level window, on the monitor the taskbar's icons follow.
  const UINT dpi = GetDpiForWindow(owner_);
  HICON own = load_small_icon(GetModuleHandleW(nullptr), kAppIconResource, dpi != 0 ? dpi : GetDpiForSystem());
  if (own != nullptr) {
    owned_icon_.reset(own);
    icon_ = own;
  } else {
    owned_icon_.reset();
    icon_ = LoadIconW(nullptr, IDI_APPLICATION);
  }
}

bool NotifyIcon::add() {
  NOTIFYICONDATAW data = icon_data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
  // Shell_NotifyIcon waits for the taskbar a fixed time only: an add it
  // reports as failed may still have landed, and every add after it then
  // fails. The icon is there when a modify of it succeeds.
  added_ = area_.call(NIM_ADD, &data) != FALSE || area_.call(NIM_MODIFY, &data) != FALSE;
  if (added_) {
    // Version 4: the callback names the event in the low word and the anchor
    // point in wparam, and keyboard selection arrives like a click.
    data.uVersion = NOTIFYICON_VERSION_4;
    area_.call(NIM_SETVERSION, &data);
  }
  return added_;
}

void NotifyIcon::add_or_retry() {
  KillTimer(owner_, kRetryTimer);
  if (add()) return;
  retries_left_ = kRetries;
  next_retry_ = area_.first_retry;
  SetTimer(owner_, kRetryTimer, static_cast<UINT>(next_retry_.count()), nullptr);
}

void NotifyIcon::update_tooltip() {
  if (!added_) return;
  NOTIFYICONDATAW data = icon_data(NIF_TIP | NIF_SHOWTIP);
  area_.call(NIM_MODIFY, &data);
}

void NotifyIcon::show_balloon(std::string_view title, std::string_view body, std::function<void()> clicked) {
  if (!added_) return;
  balloon_clicked_ = std::move(clicked);
  NOTIFYICONDATAW data = icon_data(NIF_INFO);
  // Both fields are fixed arrays (64 and 256 characters); a longer text is cut.
  const auto copy = [](std::wstring_view text, wchar_t* to, std::size_t capacity) {
    const std::size_t length = std::min(text.size(), capacity - 1);
    std::wmemcpy(to, text.data(), length);
    to[length] = L'\0';
  };
  copy(utf8_to_utf16(title), data.szInfoTitle, std::size(data.szInfoTitle));
  copy(utf8_to_utf16(body), data.szInfo, std::size(data.szInfo));
  data.dwInfoFlags = NIIF_INFO;
  area_.call(NIM_MODIFY, &data);
}

void NotifyIcon::set_tooltip(std::string_view text) {
  tooltip_ = utf8_to_utf16(text);
  update_tooltip();
}

UINT NotifyIcon::command_id(std::string_view item_id) const {
  if (item_id.empty()) return 0;
  const auto found = std::ranges::find(spec_.items, item_id, &TrayItemSpec::id);
  if (found == spec_.items.end()) return 0;
  return kFirstCommand + static_cast<UINT>(std::distance(spec_.items.begin(), found));
}

void NotifyIcon::set_item_text(std::string_view item_id, std::string_view text) {
  const UINT id = command_id(item_id);
  if (id == 0) return;
  // Only the text: ModifyMenu would also reset the item's enabled state.
  std::wstring wide = utf8_to_utf16(text);
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_STRING;
  info.dwTypeData = wide.data();
  SetMenuItemInfoW(menu_, id, FALSE, &info);
}

void NotifyIcon::set_item_enabled(std::string_view item_id, bool enabled) {
  const UINT id = command_id(item_id);
  if (id == 0) return;
  EnableMenuItem(menu_, id, enabled ? static_cast<UINT>(MF_BYCOMMAND | MF_ENABLED) : static_cast<UINT>(MF_BYCOMMAND | MF_GRAYED));
}

void NotifyIcon::set_item_choices(std::string_view item_id, const std::vector<TrayChoice>& choices) {
  const UINT id = command_id(item_id);
  if (id == 0) return;
  HMENU submenu = GetSubMenu(menu_, static_cast<int>(id - kFirstCommand));
  if (submenu == nullptr || choices.size() > kChoicesPerItem) return;
  while (GetMenuItemCount(submenu) > 0) DeleteMenu(submenu, 0, MF_BYPOSITION);
  auto& ids = choices_[std::string(item_id)];
  ids.clear();
  const UINT first = kFirstChoice + (id - kFirstCommand) * kChoicesPerItem;
  for (const TrayChoice& choice : choices) {
    const UINT choice_id = first + static_cast<UINT>(ids.size());
    AppendMenuW(submenu, MF_STRING, choice_id, utf8_to_utf16(choice.text).c_str());
    if (choice.checked) CheckMenuRadioItem(submenu, choice_id, choice_id, choice_id, MF_BYCOMMAND);
    ids.push_back(choice.id);
  }
}

std::string NotifyIcon::choice_of(UINT command) const {
  if (command < kFirstChoice) return {};
  const std::size_t item = (command - kFirstChoice) / kChoicesPerItem;
  const std::size_t index = (command - kFirstChoice) % kChoicesPerItem;
  if (item >= spec_.items.size()) return {};
  const auto found = choices_.find(spec_.items[item].id);
  if (found == choices_.end() || index >= found->second.size()) return {};
  return found->second[index];
}

void NotifyIcon::show_menu(POINT at) {
  // Without the foreground the menu would not close when the user clicks
  // elsewhere; the empty message afterwards lets a second click on the icon
  // open it again at once.
  SetForegroundWindow(owner_);
  const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  TrackPopupMenuEx(menu_, align | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, at.x, at.y, owner_, nullptr);
  PostMessageW(owner_, WM_NULL, 0, 0);
}

std::optional<LRESULT> NotifyIcon::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kCallbackMessage) {
    switch (LOWORD(lparam)) {
      case NIN_SELECT:
      case NIN_KEYSELECT:
        if (spec_.on_left_click) spec_.on_left_click();
        break;
      case WM_CONTEXTMENU:
        show_menu(POINT{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)});
        break;
      case NIN_BALLOONUSERCLICK:
        if (balloon_clicked_) balloon_clicked_();
        break;
      default:
        break;
    }
    return 0;
  }
  if (message == WM_COMMAND && HIWORD(wparam) == 0) {
    const UINT id = LOWORD(wparam);
    if (const std::string choice = choice_of(id); !choice.empty()) {
      if (spec_.on_menu) spec_.on_menu(choice);
      return 0;
    }
    if (id < kFirstCommand || id - kFirstCommand >= spec_.items.size()) return std::nullopt;
    const std::string item = spec_.items[id - kFirstCommand].id;
    if (!item.empty() && spec_.on_menu) spec_.on_menu(item);
    return 0;
  }
  if (message == WM_TIMER && wparam == kRetryTimer) {
    KillTimer(owner_, kRetryTimer);
    if (added_ || add()) return 0;
    if (--retries_left_ <= 0) {
      if (area_.gave_up) area_.gave_up();
      return 0;
    }
    next_retry_ *= 2;
    SetTimer(owner_, kRetryTimer, static_cast<UINT>(next_retry_.count()), nullptr);
    return 0;
  }
  if (message == UiThread::taskbar_created_message()) {
    // Sent after Explorer restarts, when the icon is gone, but also when the
    // taskbar's DPI changes, when it is still there and adding it would fail;
    // the icon is loaded again for that DPI.
    NOTIFYICONDATAW data = icon_data(0);
    area_.call(NIM_DELETE, &data);
    added_ = false;
    load_icon();
    add_or_retry();
    return 0;
  }
  if (message == WM_DPICHANGED || message == WM_DISPLAYCHANGE) {
    load_icon();
    if (added_) {
      NOTIFYICONDATAW data = icon_data(NIF_ICON);
      area_.call(NIM_MODIFY, &data);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace hourloom::win32
