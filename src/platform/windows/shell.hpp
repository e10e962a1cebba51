#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/icons/icon_source.hpp"
#include "core/tracker/clock.hpp"
#include "core/tracker/probe.hpp"
#include "platform/windows/single_instance.hpp"
#include "platform/windows/web_engine.hpp"
#include "platform/windows/win32_desktop.hpp"

namespace hourloom {
class Application;
}

namespace hourloom::win32 {

struct ShellOptions {
  std::wstring instance_name = kInstanceName;
  Win32Desktop::Options desktop;
  // The program's own when null; tests pass stand-ins.
  ForegroundProbe* probe = nullptr;
  Clock* clock = nullptr;
  IconSource* icons = nullptr;
  // On the UI thread once the program has started, before the message loop.
  std::function<void(Win32Desktop&, Application&)> started;
};

// The process on Windows: one instance per logon session (a second start
// hands over to the first, before anything else, so it works even where the
// web engine is missing), the engine's check, the program's start-up, the
// message loop and the exit path. Returns the exit code.
int run_windows_shell(const std::vector<std::string>& args, WebEngine& engine, ShellOptions options = {});

}  // namespace hourloom::win32
