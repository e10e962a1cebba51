#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/tracker/probe.hpp"

namespace hourloom::win32 {

// Answers the tracker's questions with Win32 calls. Every failure maps to a
// fallback: no application, the protected application, idle 0, locked, not
// locked or not full-screen, as each question defines.
class Win32Probe final : public ForegroundProbe {
 public:
  std::optional<ForegroundApp> read_foreground_app(DisplayNameCache& names) override;
  std::uint32_t idle_milliseconds() override;
  bool input_desktop_locked() override;
  bool foreground_covers_monitor() override;
};

// The image path of a process, or nothing when the process cannot be opened or
// its path does not fit the 1024-unit buffer.
std::optional<std::wstring> process_image_path(DWORD process_id);

// The application for a readable image path; the display name comes from
// `names` or, on the first sight of the key, from the file.
ForegroundApp foreground_app_for_image_path(std::wstring_view path, DisplayNameCache& names);

// Any input desktop but "Default" (in any ASCII case) is the lock or logon screen.
bool desktop_name_means_locked(std::wstring_view name);

// The shell's desktop windows cover the monitor but are not a full-screen program.
bool is_desktop_window_class(std::wstring_view class_name);

bool window_covers_monitor(const RECT& window, const RECT& monitor);

}  // namespace hourloom::win32
