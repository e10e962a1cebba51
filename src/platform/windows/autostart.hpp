#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace hourloom::win32 {

inline constexpr const wchar_t* kRunKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const wchar_t* kStartupApprovedKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// Where the logon start is registered. The defaults are the program's own;
// tests use their own value name or root.
struct AutostartEntry {
  HKEY root = HKEY_CURRENT_USER;
  std::wstring value_name = L"Hourloom";
  std::wstring executable_path;  // empty: this process's executable
};

// The Run value's command line: the quoted executable and "--minimized".
std::wstring autostart_command(std::wstring_view executable_path);

// Explorer's start-up approval (what the Startup pages of Task Manager and
// Settings write): the lowest bit of the first byte marks the entry as
// turned off ("02 00 ..." or "06 00 ..." on, "03 ..." or "07 ..." off, the
// time of turning off in bytes 4 to 11). A missing or empty value is no veto.
bool approval_allows_start(std::span<const std::uint8_t> approval);

// Start with Windows through the Run key.
class RunKeyAutostart {
 public:
  explicit RunKeyAutostart(AutostartEntry entry = {});

  // Writes the Run value; clears a "turned off" mark the user set in the
  // system's start-up settings, since turning it on here is the newer choice.
  Result<void> enable();
  // Removes the Run value and its approval mark; absent values are no error.
  Result<void> disable();
  // Present in the Run key and not turned off in the approval key.
  Result<bool> enabled();

 private:
  AutostartEntry entry_;
};

// This process's executable, however long its path.
std::wstring current_executable_path();

}  // namespace hourloom::win32
