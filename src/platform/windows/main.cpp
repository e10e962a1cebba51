#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "core/app/command_line.hpp"
#include "core/app/page_assets.hpp"
#include "core/text_utf16.hpp"
#include "platform/windows/error_report.hpp"
#include "platform/windows/shell.hpp"
#if HOURLOOM_WEBVIEW2
#include "platform/windows/webview2_engine.hpp"
#else
#include "platform/windows/no_web_engine.hpp"
#endif

namespace {

// The arguments after the program's own name, as UTF-8 like every string of the program.
std::vector<std::string> arguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
  if (list == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(hourloom::win32::utf16_to_utf8(list[i]));
  LocalFree(list);
  return args;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before the web engine, any window, the tray or the hand-over to a running instance.
  const std::vector<std::string> args = arguments();
  if (const auto info = hourloom::desktop_info_text(args)) {
    hourloom::win32::report_text(*info);
    return 0;
  }
#if HOURLOOM_WEBVIEW2
  const std::unique_ptr<hourloom::win32::WebEngine> engine = hourloom::win32::make_webview2_engine(hourloom::embedded_assets());
#else
  const auto engine = std::make_unique<hourloom::win32::NoWebEngine>();
#endif
  return hourloom::win32::run_windows_shell(args, *engine);
}
