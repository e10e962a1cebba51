#include "platform/windows/shell.hpp"

#include <objbase.h>

#include <optional>

#include "core/app/application.hpp"
#include "platform/windows/error_report.hpp"
#include "platform/windows/icon_extraction.hpp"
#include "platform/windows/win32_probe.hpp"

namespace hourloom::win32 {
namespace {

class SystemIcons final : public IconSource {
 public:
  std::vector<std::uint8_t> icon_png_for_path(const std::string& executable_path) override {
    return win32::icon_png_for_path(executable_path);
  }
};

// The UI thread is a single-threaded apartment: the web engine and the shell's
// dialogs require it.
class ComApartment {
 public:
  ComApartment() : initialized_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (initialized_) CoUninitialize();
  }

 private:
  bool initialized_;
};

// Sizes and positions are physical pixels on every monitor. The manifest says
// so already; this covers a build or a host that ignores it.
void become_per_monitor_aware() {
  const DPI_AWARENESS_CONTEXT current = GetThreadDpiAwarenessContext();
  if (AreDpiAwarenessContextsEqual(current, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) == 0) {
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  }
}

}  // namespace

int run_windows_shell(const std::vector<std::string>& args, WebEngine& engine, ShellOptions options) {
  ComApartment apartment;
  become_per_monitor_aware();

  Win32Desktop desktop(engine, options.desktop);
  std::optional<Win32Probe> own_probe;
  std::optional<SystemClock> own_clock;
  std::optional<SystemIcons> own_icons;
  ForegroundProbe& probe = options.probe != nullptr ? *options.probe : own_probe.emplace();
  Clock& clock = options.clock != nullptr ? *options.clock : own_clock.emplace();
  IconSource& icons = options.icons != nullptr ? *options.icons : own_icons.emplace();
  Application app({desktop, probe, clock, icons});

  // The watcher thread asks; the UI thread answers once its loop runs. The
  // claim ends before the desktop and the program it reaches.
  auto claimed = SingleInstance::claim(options.instance_name, [&desktop, &app] {
    desktop.ui_thread().post([&app] { app.on_second_instance(); });
  });
  if (!claimed) {
    report_error("Failed to setup app: " + claimed.error().message);
    return 1;
  }
  if (*claimed == nullptr) return 0;  // the running instance shows its window
  const std::unique_ptr<SingleInstance> instance = std::move(*claimed);

  if (auto available = engine.check_available(); !available) {
    report_error(available.error().message);
    return 1;
  }

  desktop.set_program([&app](std::string_view command, const nlohmann::json& command_args) { return app.invoke(command, command_args); },
                      [&app](std::string_view label) { return app.on_close_requested(label); });
  if (auto started = app.start(args); !started) {
    report_error("Failed to setup app: " + started.error().message);
    desktop.wait_for_background_commands();
    app.exit_path();
    return 1;
  }
  desktop.set_session_ending([&desktop, &app] {
    desktop.wait_for_background_commands();
    app.exit_path();
  });
  if (options.started) options.started(desktop, app);

  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  desktop.wait_for_background_commands();
  app.exit_path();
  return desktop.exit_code();
}

}  // namespace hourloom::win32
