/*
 * Answers the same questions through the Windows API, turning its UTF-16 host name into UTF-8.
 */
#include "core/sync/this_computer.hpp"

#include <windows.h>

#include <array>

#include "core/text_utf16.hpp"

namespace hourloom {

std::string host_name() {
  std::array<wchar_t, MAX_COMPUTERNAME_LENGTH + 1> name{};
  DWORD length = static_cast<DWORD>(name.size());
  if (!GetComputerNameW(name.data(), &length) || length == 0) return "This computer";
  // On success the length no longer counts the terminating zero, so it is exactly the text's
  // length.
  return win32::utf16_to_utf8(std::wstring_view(name.data(), length));
}

const char* this_platform() { return "windows"; }

std::optional<std::filesystem::path> home_folder() {
  std::array<wchar_t, 32768> home{};
  const DWORD length = GetEnvironmentVariableW(L"USERPROFILE", home.data(), static_cast<DWORD>(home.size()));
  // A value that does not fit makes the call return the size it needs, which is at least the
  // array's size.
  if (length == 0 || length >= home.size()) return std::nullopt;
  std::filesystem::path path(std::wstring_view(home.data(), length));
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace hourloom
