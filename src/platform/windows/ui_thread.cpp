/*
 * Carries closures to the thread that made the window, each as a heap pointer inside a posted
 * message. post() gives the pointer away only once the message is queued; procedure() takes it
 * back, runs the task and frees it. Other messages go to the handler first, then to
 * DefWindowProcW.
 */
#include "platform/windows/ui_thread.hpp"

#include <memory>
#include <utility>

namespace hourloom::win32 {
namespace {

constexpr UINT kTaskMessage = WM_APP + 1;
constexpr const wchar_t* kClassName = kUiWindowClass;

using Task = std::function<void()>;

void register_class() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kClassName;
  RegisterClassExW(&window_class);  // fails harmlessly when registered already
}

// Frees work that was queued but will never run.
void drop_queued_tasks(HWND window) {
  MSG message{};
  while (PeekMessageW(&message, window, kTaskMessage, kTaskMessage, PM_REMOVE) != 0) {
    delete reinterpret_cast<Task*>(message.lParam);
  }
}

}  // namespace

UiThread::UiThread() : thread_id_(GetCurrentThreadId()) {
  register_class();
  window_ = CreateWindowExW(0, kClassName, L"Hourloom", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window_ == nullptr) return;
  // Set before the procedure is swapped in; until then DefWindowProcW answers, so creation
  // messages never reach the handler.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&UiThread::procedure));
}

UiThread::~UiThread() {
  if (window_ == nullptr) return;
  // Messages sent during DestroyWindow now find no object and skip the handler.
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  // Must precede DestroyWindow, which discards queued messages and with them the last pointers to
  // their tasks.
  drop_queued_tasks(window_);
  DestroyWindow(window_);
}

void UiThread::post(std::function<void()> task) const {
  auto queued = std::make_unique<Task>(std::move(task));
  // If posting fails, `queued` still owns the task and frees it.
  if (window_ != nullptr && PostMessageW(window_, kTaskMessage, 0, reinterpret_cast<LPARAM>(queued.get())) != 0) {
    queued.release();  // the window procedure owns it now
  }
}

UINT UiThread::quit_request_message() {
  static const UINT message = RegisterWindowMessageW(kQuitRequestMessage);
  return message;
}

UINT UiThread::taskbar_created_message() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

LRESULT CALLBACK UiThread::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<UiThread*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == kTaskMessage) {
    // Owned before the checks, so a task that is not run is freed too.
    std::unique_ptr<Task> task(reinterpret_cast<Task*>(lparam));
    if (self != nullptr && task && *task) (*task)();
    return 0;
  }
  if (self != nullptr && self->handler_) {
    // Tests the optional, not its value: a returned 0 counts as handled.
    if (const auto handled = self->handler_(message, wparam, lparam)) return *handled;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace hourloom::win32
