#include "platform/windows/single_instance.hpp"

#include <array>

#include "platform/windows/system_message.hpp"

namespace hourloom::win32 {

Result<std::unique_ptr<SingleInstance>> SingleInstance::claim(const std::wstring& name,
                                                              std::function<void()> on_second_start) {
  // One auto-reset event is both the marker and the doorbell: it exists from
  // the moment the first instance creates it, and a ring that comes before the
  // watcher waits stays set until the watcher sees it.
  SetLastError(ERROR_SUCCESS);
  KernelHandle show_request(CreateEventW(nullptr, FALSE, FALSE, name.c_str()));
  const DWORD created = GetLastError();
  if (!is_valid(show_request.get())) return fail(system_message(created));
  if (created == ERROR_ALREADY_EXISTS) {
    // This process was started by the user and may pass on the right to come
    // to the foreground, which the running instance needs to show its window.
    AllowSetForegroundWindow(ASFW_ANY);
    SetEvent(show_request.get());
    return nullptr;
  }
  KernelHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!is_valid(stop.get())) return fail(system_message(GetLastError()));
  return std::unique_ptr<SingleInstance>(
      new SingleInstance(std::move(show_request), std::move(stop), std::move(on_second_start)));
}

SingleInstance::SingleInstance(KernelHandle show_request, KernelHandle stop, std::function<void()> on_second_start)
    : show_request_(std::move(show_request)),
      stop_(std::move(stop)),
      on_second_start_(std::move(on_second_start)),
      watcher_([this] { watch(); }) {}

SingleInstance::~SingleInstance() {
  SetEvent(stop_.get());
  watcher_.join();
}

void SingleInstance::watch() {
  const std::array<HANDLE, 2> handles = {stop_.get(), show_request_.get()};
  for (;;) {
    const DWORD woken = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
    if (woken != WAIT_OBJECT_0 + 1) return;  // stop, or the wait itself failed
    if (on_second_start_) on_second_start_();
  }
}

}  // namespace hourloom::win32
