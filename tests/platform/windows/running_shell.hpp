#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app/application.hpp"
#include "headless/manual_clock.hpp"
#include "headless/scripted_probe.hpp"
#include "platform/windows/shell.hpp"
#include "recording_engine.hpp"
#include "test_support.hpp"

namespace hourloom::win32::testing {

struct ShellSetup {
  std::vector<std::string> args;
  // Tests that do not start hourloom.exe use a name of their own, so that
  // other test programs of the prefix never meet them.
  std::wstring instance_name = L"Local\\HourloomShellTest" + std::to_wstring(GetCurrentProcessId());
  std::chrono::milliseconds release_after = std::chrono::seconds(60);
  std::string unavailable_engine;  // the engine's error when not empty
  std::optional<std::filesystem::path> data_dir;  // else a fresh temporary folder
  std::optional<NotifyArea> notify_area;          // else the real notification area
  MonitorInfoReader monitor_info;                 // else the real monitors
};

// The real Windows shell, run in this process on a thread of its own with
// the recording engine, a real database in a temporary folder, a scripted
// probe and a manual clock. The test thread acts on it through on_ui and
// through messages sent to its windows.
class RunningShell {
 public:
  explicit RunningShell(ShellSetup setup);
  ~RunningShell();
  RunningShell(const RunningShell&) = delete;
  RunningShell& operator=(const RunningShell&) = delete;

  // Whether the program has started (and its loop runs or is about to).
  bool started() const { return desktop_ != nullptr; }
  // Runs `work` on the UI thread and returns its result.
  template <class Work>
  auto on_ui(Work work) -> decltype(work()) {
    using Value = decltype(work());
    auto task = std::make_shared<std::packaged_task<Value()>>(std::move(work));
    auto result = task->get_future();
    desktop_.load()->ui_thread().post([task] { (*task)(); });
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) throw std::runtime_error("the UI thread did not answer");
    return result.get();
  }
  // Checks `condition` on the UI thread until it holds, for up to ten seconds.
  bool eventually(const std::function<bool()>& condition);
  // The shell's exit code, once its loop has ended.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);

  Win32Desktop& desktop() { return *desktop_; }
  Application& app() { return *app_; }
  RecordingEngine& engine() { return engine_; }
  hourloom::testing::ScriptedProbe& probe() { return probe_; }
  hourloom::testing::ManualClock& clock() { return clock_; }
  const std::filesystem::path& data_dir() const { return dir_.path(); }
  // UI thread: the window's handle, or null.
  HWND window(std::string_view label);
  // UI thread: the live view of a window, or null.
  std::shared_ptr<ViewRecord> view(std::string_view label);

 private:
  TempDir dir_;
  hourloom::testing::ScriptedProbe probe_;
  hourloom::testing::ManualClock clock_{1'700'000'000'000};
  RecordingEngine engine_;
  std::atomic<Win32Desktop*> desktop_ = nullptr;
  std::atomic<Application*> app_ = nullptr;
  std::promise<void> started_;
  std::promise<int> exited_;
  std::shared_future<int> exit_code_;
  std::thread thread_;
};

}  // namespace hourloom::win32::testing
