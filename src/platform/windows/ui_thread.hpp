#pragma once

#include <windows.h>

#include <functional>
#include <optional>

namespace hourloom::win32 {

// The UI thread's mailbox: a hidden top-level window that any thread can post
// work to without waiting. It is a real top-level window rather than a
// message-only one because only top-level windows hear broadcasts, and
// Explorer announces a restarted taskbar (where the tray icon must be added
// again) by broadcasting `TaskbarCreated`.
inline constexpr const wchar_t* kUiWindowClass = L"HourloomUiThread";
inline constexpr const wchar_t* kQuitRequestMessage = L"Hourloom.Quit";

class UiThread {
 public:
  // Messages that are not posted work: the tray's callback, its menu's
  // commands, the taskbar's return. Return a result when handled.
  using Handler = std::function<std::optional<LRESULT>(UINT message, WPARAM wparam, LPARAM lparam)>;

  // Made on the thread it stands for, which must run a message loop.
  UiThread();
  ~UiThread();
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  HWND window() const { return window_; }
  bool is_current() const { return GetCurrentThreadId() == thread_id_; }
  // Queues `task` for the UI thread. Work posted after the window has gone
  // is dropped (and freed) rather than run.
  void post(std::function<void()> task) const;
  void set_handler(Handler handler) { handler_ = std::move(handler); }

  // The registered message Explorer broadcasts when its taskbar (re)appears.
  static UINT taskbar_created_message();
  // The registered message that asks a running Hourloom to end as its
  // "Quit" does: the installer sends it before it replaces the program.
  // Its window is found by kUiWindowClass and the title "Hourloom".
  static UINT quit_request_message();

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  DWORD thread_id_;
  HWND window_ = nullptr;
  Handler handler_;
};

}  // namespace hourloom::win32
