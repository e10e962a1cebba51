#include "core/tracker/thread_name.hpp"

#include <pthread.h>
#include <windows.h>

// Windows 10 1607 and later export these from kernel32; Debian's mingw-w64
// headers do not declare them yet.
extern "C" {
HRESULT WINAPI SetThreadDescription(HANDLE thread, PCWSTR description);
HRESULT WINAPI GetThreadDescription(HANDLE thread, PWSTR* description);
}

namespace hourloom {

namespace {

// mingw-w64's std::thread runs on winpthreads, whose handle is not a Win32 one.
HANDLE win32_handle(std::thread& thread) { return pthread_gethandle(thread.native_handle()); }

}  // namespace

// Thread descriptions are UTF-16 and have no length limit worth cutting for.
void name_thread(std::thread& thread, std::string_view name) {
  const std::wstring wide(name.begin(), name.end());
  SetThreadDescription(win32_handle(thread), wide.c_str());
}

std::string thread_name(std::thread& thread) {
  PWSTR description = nullptr;
  if (FAILED(GetThreadDescription(win32_handle(thread), &description)) || description == nullptr) return {};
  std::string name;
  for (const wchar_t* c = description; *c != L'\0'; ++c) name.push_back(*c < 0x80 ? static_cast<char>(*c) : '?');
  LocalFree(description);
  return name;
}

}  // namespace hourloom
