// hourloom.exe itself, started as a user or a script would start it. Both
// cases meet the program's real single-instance name, so they live in this
// one test program and never run beside each other.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/windows/single_instance.hpp"
#include "platform/windows/ui_thread.hpp"
#include "running_shell.hpp"
#include "test_support.hpp"

namespace hourloom::win32 {
namespace {

struct Finished {
  std::optional<DWORD> exit_code;
  std::string error_output;
};

// Starts hourloom.exe with its standard error on a pipe, as a console or a
// script would, and waits for it to end.
Finished run_hourloom(const std::wstring& arguments) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (CreatePipe(&read_end, &write_end, &inherit, 0) == 0) return {};
  KernelHandle reader(read_end);
  KernelHandle writer(write_end);
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

  const std::wstring executable = testing::fixture(L"hourloom.exe").wstring();
  std::wstring command_line = L"\"" + executable + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = write_end;
  startup.hStdOutput = write_end;
  PROCESS_INFORMATION info{};
  if (CreateProcessW(executable.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info) == 0) {
    return {};
  }
  KernelHandle process(info.hProcess);
  KernelHandle thread(info.hThread);
  writer.reset();  // the child holds the only write end: reading ends when it does

  Finished finished;
  if (WaitForSingleObject(process.get(), 30000) != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), 99);
    return finished;
  }
  DWORD code = 0;
  if (GetExitCodeProcess(process.get(), &code) != 0) finished.exit_code = code;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(reader.get(), buffer, sizeof(buffer), &read, nullptr) != 0 && read > 0) finished.error_output.append(buffer, read);
  return finished;
}

class HourloomExeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::can_create_windows()) GTEST_SKIP() << "no display for top-level windows";
  }
};

TEST_F(HourloomExeTest, ASecondStartHandsOverToTheRunningProgramAndEnds) {
  testing::ShellSetup setup;
  setup.args = {"--minimized"};
  setup.instance_name = kInstanceName;
  testing::RunningShell shell(setup);
  ASSERT_TRUE(shell.started());
  ASSERT_FALSE(shell.on_ui([&] { return IsWindowVisible(shell.window("main")) != 0; }));

  // This hourloom.exe may have no web engine at all: the hand-over comes first.
  const Finished second = run_hourloom(L"");
  EXPECT_EQ(second.exit_code, 0u) << second.error_output;
  EXPECT_TRUE(shell.eventually([&] { return IsWindowVisible(shell.window("main")) != 0; }));
}

TEST_F(HourloomExeTest, HelpAndVersionPrintAndEndBeforeTheHandOver) {
  testing::ShellSetup setup;
  setup.args = {"--minimized"};
  setup.instance_name = kInstanceName;
  testing::RunningShell shell(setup);
  ASSERT_TRUE(shell.started());
  const struct {
    const wchar_t* arguments;
    std::string first_line;
  } cases[] = {
      {L"--version", std::string("hourloom ") + HOURLOOM_VERSION + "\n"},
      {L"--help", "usage: hourloom [--minimized]\n"},
      {L"--minimized --help", "usage: hourloom [--minimized]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first_line);
    // With no web engine here, a start past the options would end with code 1.
    const Finished run = run_hourloom(c.arguments);
    ASSERT_TRUE(run.exit_code.has_value()) << "hourloom.exe did not end: a message box waits for a click";
    EXPECT_EQ(*run.exit_code, 0u) << run.error_output;
    EXPECT_EQ(run.error_output.substr(0, run.error_output.find('\n') + 1), c.first_line);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(shell.on_ui([&] { return IsWindowVisible(shell.window("main")) != 0; })) << "it handed over to the running program";
}

TEST_F(HourloomExeTest, WithoutTheWebViewRuntimeItSaysWhatIsMissingAndExitsWithOne) {
  // Edge's WebView2 runtime cannot run under Wine, and a build without it has no engine at all.
  const Finished run = run_hourloom(L"--minimized");
  ASSERT_TRUE(run.exit_code.has_value()) << "hourloom.exe did not end: a message box waits for a click";
  EXPECT_EQ(*run.exit_code, 1u);
  EXPECT_NE(run.error_output.find("WebView2"), std::string::npos) << run.error_output;
  EXPECT_NE(run.error_output.find("Hourloom needs"), std::string::npos) << run.error_output;
}

// Beside the tests' own WebView2Loader.dll the whole program runs, as a
// user's would; the installer asks it to end the same way before an upgrade.
TEST_F(HourloomExeTest, AQuitRequestEndsTheRunningProgramThroughItsExitPath) {
  const std::filesystem::path loader = testing::test_directory() / L"stand_in" / L"WebView2Loader.dll";
  if (!std::filesystem::exists(loader)) GTEST_SKIP() << "built without WebView2";
  const testing::TempDir folder;
  const auto program = testing::stage_program_with_loader(testing::fixture(L"hourloom.exe"), loader, folder.path());
  testing::ChildProcess running(program.wstring(), L"--minimized");
  ASSERT_TRUE(running.started());
  const HWND window = testing::wait_for_program_window(running.id(), 30000);
  ASSERT_NE(window, nullptr) << "hourloom.exe did not start";
  ASSERT_NE(PostMessageW(window, RegisterWindowMessageW(kQuitRequestMessage), 0, 0), 0);
  EXPECT_EQ(running.wait_for_exit(30000), 0u);
}

}  // namespace
}  // namespace hourloom::win32
