/*
 * Runs the Windows shell on a thread of its own and lets a test wait for its start, its state and
 * its end. The constructor returns once the shell has reported its start or has ended without one;
 * the destructor asks a running shell to exit and joins the thread.
 */
#include "running_shell.hpp"

namespace hourloom::win32::testing {
namespace {

class NoIcons final : public IconSource {
 public:
  std::vector<std::uint8_t> icon_png_for_path(const std::string&) override { return {}; }
};

}  // namespace

RunningShell::RunningShell(ShellSetup setup) : exit_code_(exited_.get_future().share()) {
  if (!setup.unavailable_engine.empty()) engine_.set_unavailable(setup.unavailable_engine);
  // Taken before the thread exists, so the start cannot be missed.
  auto started = started_.get_future();
  thread_ = std::thread([this, setup = std::move(setup)] {
    // Static, so it outlives the shell that holds a pointer to it.
    static NoIcons icons;
    ShellOptions options;
    options.instance_name = setup.instance_name;
    options.desktop.release_hidden_views_after = setup.release_after;
    options.desktop.data_dir = setup.data_dir.value_or(dir_.path());
    options.desktop.autostart.value_name = L"HourloomShellTest";
    if (setup.notify_area) options.desktop.notify_area = *setup.notify_area;
    if (setup.monitor_info) options.desktop.monitor_info = setup.monitor_info;
    options.probe = &probe_;
    options.clock = &clock_;
    options.icons = &icons;
    options.started = [this](Win32Desktop& desktop, Application& app) {
      desktop_ = &desktop;
      app_ = &app;
      // Signalled after both pointers are stored, so a constructor that wakes here finds them set.
      started_.set_value();
    };
    const int code = run_windows_shell(setup.args, engine_, options);
    // Cleared before the exit code is published: whoever sees the code no longer finds pointers to
    // objects that have ended with the shell.
    desktop_ = nullptr;
    app_ = nullptr;
    exited_.set_value(code);
  });
  // Either the loop is about to run, or the shell has ended without starting.
  while (started.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    if (exit_code_.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) break;
  }
}

RunningShell::~RunningShell() {
  // A shell that never started has no desktop to ask. The join must follow in either case, as
  // destroying a joinable thread ends the process.
  if (exit_code_.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && desktop_ != nullptr) desktop_.load()->exit(0);
  thread_.join();
}

bool RunningShell::eventually(const std::function<bool()>& condition) {
  // 200 tries with 50 ms between them make the ten seconds.
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (on_ui(condition)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::optional<int> RunningShell::wait_for_exit(std::chrono::milliseconds timeout) {
  if (exit_code_.wait_for(timeout) != std::future_status::ready) return std::nullopt;
  return exit_code_.get();
}

HWND RunningShell::window(std::string_view label) {
  PageWindow* window = desktop_.load()->find_window(label);
  return window != nullptr ? window->handle() : nullptr;
}

std::shared_ptr<ViewRecord> RunningShell::view(std::string_view label) {
  HWND handle = window(label);
  return handle != nullptr ? engine_.live_view(handle) : nullptr;
}

}  // namespace hourloom::win32::testing
