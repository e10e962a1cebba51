#include "core/sync/this_computer.hpp"

#include <windows.h>

#include <array>

#include "core/text_utf16.hpp"

namespace hourloom {

std::string host_name() {
  std::array<wchar_t, MAX_COMPUTERNAME_LENGTH + 1> name{};
  DWORD length = static_cast<DWORD>(name.size());
  if (!GetComputerNameW(name.data(), &length) || length == 0) return "This computer";
  return win32::utf16_to_utf8(std::wstring_view(name.data(), length));
}

const char* this_platform() { return "windows"; }

}  // namespace hourloom
