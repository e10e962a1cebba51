/*
 * Looks up the system's text for a Win32 error code and returns it as UTF-8, or the bare number
 * when there is none.
 */
#include "platform/windows/system_message.hpp"

#include <string_view>

#include "core/text_utf16.hpp"

namespace hourloom::win32 {

std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  // The system allocates the buffer and writes its address through the cast pointer, hence
  // LocalFree below.
  const DWORD units = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (units == 0 || buffer == nullptr) return "system error " + std::to_string(code);
  const std::string text = utf16_to_utf8(trim_white_space({buffer, units}));
  LocalFree(buffer);
  if (text.empty()) return "system error " + std::to_string(code);
  return text;
}

}  // namespace hourloom::win32
