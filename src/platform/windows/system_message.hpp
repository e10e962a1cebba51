#pragma once

#include <windows.h>

#include <string>

namespace hourloom::win32 {

// The system's text for a Win32 error code, without the trailing line break.
std::string system_message(DWORD code);

}  // namespace hourloom::win32
