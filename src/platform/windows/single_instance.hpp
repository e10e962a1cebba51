#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/error.hpp"
#include "platform/windows/win32_handles.hpp"

namespace hourloom::win32 {

// Per logon session: another user's session runs its own instance.
inline constexpr const wchar_t* kInstanceName = L"Local\\Hourloom.ShowMainWindow";

// Held by the first instance for as long as it runs. Later starts find the
// named event it owns, signal it and end; the signal reaches `on_second_start`
// on a watcher thread (the caller marshals it to its main thread). Requests
// that arrive together may be answered by one call.
class SingleInstance {
 public:
  // Null when another instance holds `name`: it has been asked to show its
  // main window and this process should end. An error when the system refuses
  // the event (for example another user's object of that name).
  static Result<std::unique_ptr<SingleInstance>> claim(const std::wstring& name,
                                                       std::function<void()> on_second_start);

  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  ~SingleInstance();

 private:
  SingleInstance(KernelHandle show_request, KernelHandle stop, std::function<void()> on_second_start);
  void watch();

  KernelHandle show_request_;
  KernelHandle stop_;
  std::function<void()> on_second_start_;
  std::thread watcher_;
};

}  // namespace hourloom::win32
