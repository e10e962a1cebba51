#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

namespace hourloom::win32 {

// Owners for the handles this layer creates, so that every path out of a
// function releases them; the release calls' own failures are ignored.
struct KernelHandleClose {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
struct IconDestroy {
  void operator()(HICON icon) const { DestroyIcon(icon); }
};
struct GdiObjectDelete {
  void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
struct DesktopClose {
  void operator()(HDESK desktop) const { CloseDesktop(desktop); }
};
struct RegistryKeyClose {
  void operator()(HKEY key) const { RegCloseKey(key); }
};

using KernelHandle = std::unique_ptr<void, KernelHandleClose>;
using IconHandle = std::unique_ptr<std::remove_pointer_t<HICON>, IconDestroy>;
using BitmapHandle = std::unique_ptr<std::remove_pointer_t<HBITMAP>, GdiObjectDelete>;
using DesktopHandle = std::unique_ptr<std::remove_pointer_t<HDESK>, DesktopClose>;
using RegistryKey = std::unique_ptr<std::remove_pointer_t<HKEY>, RegistryKeyClose>;

// The screen's device context, released to the screen.
class ScreenDc {
 public:
  ScreenDc() : dc_(GetDC(nullptr)) {}
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  ~ScreenDc() {
    if (dc_ != nullptr) ReleaseDC(nullptr, dc_);
  }
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

inline bool is_valid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

}  // namespace hourloom::win32
