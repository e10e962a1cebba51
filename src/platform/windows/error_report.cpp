/*
 * Shows text to the user through the standard streams, with a message box as the last resort. Each
 * function stops at the first way that works.
 */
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

namespace {

// A partial write counts as failure, so the caller moves on and shows the whole text elsewhere.
bool write_all(HANDLE handle, std::string_view text) {
  DWORD written = 0;
  return WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0 && written == text.size();
}

}  // namespace

void report_text(std::string_view text) {
  if (const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE); is_valid(output) && write_all(output, text)) return;
  // A program of the windows subsystem gets no console of its own; typed in
  // one, it can still write to that one.
  if (AttachConsole(ATTACH_PARENT_PROCESS) != 0) {
    // CONOUT$ names the attached console itself, even where standard output points elsewhere.
    const HANDLE opened = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    // A failed open becomes null, so that the test of console below catches it.
    const KernelHandle console(is_valid(opened) ? opened : nullptr);
    const bool written = console && write_all(console.get(), text);
    // Detaches whether or not the write worked, before any message box appears.
    FreeConsole();
    if (written) return;
  }
  MessageBoxW(nullptr, utf8_to_utf16(text).c_str(), L"Hourloom", MB_OK | MB_ICONINFORMATION);
}

}  // namespace hourloom::win32
