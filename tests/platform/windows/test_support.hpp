#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "core/icons/png.hpp"
#include "headless/temp_dir.hpp"

namespace hourloom::win32::testing {

// The folder of the running test executable, where the fixture programs are built.
std::filesystem::path test_directory();
std::filesystem::path fixture(const std::wstring& file_name);

// The tests of the core use the same temporary folders.
using hourloom::testing::TempDir;

// Top-level windows need a display; without one Wine creates none.
bool can_create_windows();

// A started child process, ended and released when it goes out of scope.
class ChildProcess {
 public:
  ChildProcess(const std::wstring& executable, const std::wstring& arguments);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();
  bool started() const { return info_.hProcess != nullptr; }
  DWORD id() const { return info_.dwProcessId; }
  HANDLE handle() const { return info_.hProcess; }
  // The exit code, or nothing if it has not ended within the timeout.
  std::optional<DWORD> wait_for_exit(DWORD timeout_ms);

 private:
  PROCESS_INFORMATION info_{};
};

// The hidden window of the Hourloom running as process `process_id`, once it
// has made it; null if it has not within the time.
HWND wait_for_program_window(DWORD process_id, DWORD timeout_ms);

// Copies hourloom.exe and the tests' own WebView2Loader.dll (`loader`) into
// `folder`: there the whole program runs under Wine. Answers the copy's path.
std::filesystem::path stage_program_with_loader(const std::filesystem::path& program, const std::filesystem::path& loader,
                                                const std::filesystem::path& folder);

// Decodes with the Windows Imaging Component, a decoder independent of ours.
std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> png);

}  // namespace hourloom::win32::testing
