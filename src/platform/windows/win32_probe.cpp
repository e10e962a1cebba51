/*
 * Answers the tracker's questions by asking Windows afresh on each call; the probe keeps no state.
 * The foreground path goes from window to process id to image path to application, with the name
 * cache passed in by the caller. The small free functions take plain strings and rectangles and
 * decide what a reading means, while the probe's methods fetch those readings and choose a
 * fallback when a call fails.
 */
#include "platform/windows/win32_probe.hpp"

#include <array>
#include <cwchar>
#include <string>

#include "core/text_utf16.hpp"
#include "core/tracker/probe_rules.hpp"
#include "platform/windows/display_name.hpp"
#include "platform/windows/win32_handles.hpp"

namespace hourloom::win32 {

namespace {

constexpr DWORD kImagePathUnits = 1024;
constexpr DWORD kDesktopNameUnits = 64;
constexpr int kClassNameUnits = 32;

// Folds A to Z alone, so bytes outside ASCII must match exactly; "DEFAULT" equals "Default", but a
// longer name fails on the length check before any byte is read.
bool ascii_equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<std::wstring> process_image_path(DWORD process_id) {
  const KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  if (!is_valid(process.get())) return std::nullopt;
  std::array<wchar_t, kImagePathUnits> buffer{};
  DWORD units = kImagePathUnits;
  // `units` goes in as the buffer's capacity and comes back as the path's length without the
  // terminator, which is why the string is built from it directly.
  if (!QueryFullProcessImageNameW(process.get(), 0, buffer.data(), &units) || units > kImagePathUnits) return std::nullopt;
  return std::wstring(buffer.data(), units);
}

ForegroundApp foreground_app_for_image_path(std::wstring_view path, DisplayNameCache& names) {
  return foreground_app_for(utf16_to_utf8(path), names, [path] { return display_name_for(std::wstring(path)); });
}

bool desktop_name_means_locked(std::wstring_view name) {
  return !ascii_equals_ignoring_case(utf16_to_utf8(name), "Default");
}

bool is_desktop_window_class(std::wstring_view class_name) {
  const std::string name = utf16_to_utf8(class_name);
  return name == "WorkerW" || name == "Progman";
}

bool window_covers_monitor(const RECT& window, const RECT& monitor) {
  const auto screen = [](const RECT& r) { return ScreenRect{r.left, r.top, r.right, r.bottom}; };
  return covers_monitor(screen(window), screen(monitor));
}

std::optional<ForegroundApp> Win32Probe::read_foreground_app(DisplayNameCache& names) {
  HWND window = GetForegroundWindow();
  if (window == nullptr) return std::nullopt;
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  if (process_id == 0) return std::nullopt;
  const std::optional<std::wstring> path = process_image_path(process_id);
  // A process that exists but does not reveal its path still counts as an application; nothing is
  // returned just when there is no foreground window or process id.
  if (!path) return protected_application();
  return foreground_app_for_image_path(*path, names);
}

std::uint32_t Win32Probe::idle_milliseconds() {
  LASTINPUTINFO last_input{};
  last_input.cbSize = sizeof last_input;
  // A failed reading counts as activity just now, not as a long absence.
  if (!GetLastInputInfo(&last_input)) return 0;
  // Unsigned subtraction stays right across the tick counter's 49.7-day wrap.
  return static_cast<std::uint32_t>(GetTickCount() - last_input.dwTime);
}

bool Win32Probe::input_desktop_locked() {
  // The lock screen's secure desktop cannot be opened by a normal process.
  const DesktopHandle desktop(OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS));
  // The two failures here differ: a desktop that cannot be opened means locked, while one that
  // opens but does not give its name means not locked.
  if (!is_valid(desktop.get())) return true;
  std::array<wchar_t, kDesktopNameUnits> name{};
  if (!GetUserObjectInformationW(desktop.get(), UOI_NAME, name.data(), sizeof name, nullptr)) return false;
  // The length is bounded by the array, so a name without a terminator cannot be read past its
  // end.
  return desktop_name_means_locked({name.data(), wcsnlen(name.data(), name.size())});
}

bool Win32Probe::foreground_covers_monitor() {
  HWND window = GetForegroundWindow();
  if (window == nullptr || window == GetDesktopWindow() || window == GetShellWindow()) return false;
  std::array<wchar_t, kClassNameUnits> class_name{};
  const int class_units = GetClassNameW(window, class_name.data(), kClassNameUnits);
  if (class_units <= 0 || is_desktop_window_class({class_name.data(), static_cast<std::size_t>(class_units)})) return false;
  RECT window_rect{};
  if (!GetWindowRect(window, &window_rect)) return false;
  // With this flag a window that touches no monitor gives null, where the nearest-monitor flag
  // would name a screen it does not cover.
  HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONULL);
  if (monitor == nullptr) return false;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return false;
  // Compared with the whole monitor, not the work area, which leaves out the taskbar.
  return window_covers_monitor(window_rect, info.rcMonitor);
}

}  // namespace hourloom::win32
