#include "platform/windows/error_report.hpp"

#include <windows.h>

#include <string>

#include "core/text_utf16.hpp"
#include "platform/windows/win32_handles.hpp"

namespace hourloom::win32 {

void report_error(std::string_view text) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (is_valid(error)) {
    const std::string line = std::string(text) + "\n";
    DWORD written = 0;
    if (WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) != 0) return;
  }
  MessageBoxW(nullptr, utf8_to_utf16(text).c_str(), L"Hourloom", MB_OK | MB_ICONERROR);
}

}  // namespace hourloom::win32
