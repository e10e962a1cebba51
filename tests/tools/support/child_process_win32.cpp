/*
 * Starts a child program with its standard input and output on pipes and its standard error in a
 * file, then lets the caller feed it, read from it and collect its exit code. The constructor
 * builds the pipes and command line and keeps only the parent's pipe ends and the process handle
 * in Handles, which the other methods share. Callers write, close the input so the child sees its
 * end, read until zero bytes come back, then wait. The destructor kills a child that was not
 * waited for.
 */
#include "child_process.hpp"

#include <windows.h>

#include <stdexcept>

namespace hourloom::tools_test {

namespace {

// The exit code TerminateProcess gives, which the program itself never returns.
constexpr UINT kKilledExitCode = 0xDEAD;

std::wstring utf16_of(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  // UTF-16 never needs more units than UTF-8 has bytes, so this size is enough: a four-byte
  // character becomes two units. The resize then trims the rest.
  std::wstring out(utf8.size(), L'\0');
  out.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), size)));
  return out;
}

// Quoting as the C runtime's argument parser undoes it: backslashes double
// only before a quote.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // A quote after one backslash gets three: two stand for the backslash and the third escapes
    // the quote.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

void close_if_open(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  // Clearing the handle makes a second close harmless, as when the destructor follows close_input.
  handle = nullptr;
}

}  // namespace

struct ChildProcess::Handles {
  HANDLE process = nullptr;
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  bool waited = false;
  DWORD exit_code = 0;
};

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const std::filesystem::path& error_file)
    : handles_(std::make_unique<Handles>()) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE child_input = nullptr;
  HANDLE child_output = nullptr;
  if (!CreatePipe(&child_input, &handles_->input, &inheritable, 0)) throw std::runtime_error("CreatePipe");
  if (!CreatePipe(&handles_->output, &child_output, &inheritable, 0)) {
    close_if_open(child_input);
    close_if_open(handles_->input);
    throw std::runtime_error("CreatePipe");
  }
  // Only the child's ends are inherited, so its input ends when ours closes.
  SetHandleInformation(handles_->input, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(handles_->output, HANDLE_FLAG_INHERIT, 0);
  HANDLE errors = CreateFileW(error_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);

  std::wstring line;
  append_quoted(line, program.wstring());
  for (const std::string& arg : args) {
    line += L' ';
    append_quoted(line, utf16_of(arg));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_input;
  startup.hStdOutput = child_output;
  startup.hStdError = errors;
  PROCESS_INFORMATION started{};
  // Under Wine a start has failed once in a long run with the program in
  // place and unchanged; a few tries tell such a hiccup from a program that
  // cannot start, and the error code says which it was.
  BOOL created = FALSE;
  DWORD error = 0;
  for (int attempt = 0; attempt < 3 && !created; ++attempt) {
    if (attempt > 0) Sleep(200);
    created = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                             &startup, &started);
    if (!created) error = GetLastError();
  }
  // The parent must drop its copy of the child's output end, or reads would never see the end of
  // output after the child exits.
  close_if_open(child_input);
  close_if_open(child_output);
  close_if_open(errors);
  // The destructor does not run when a constructor throws, so the parent's pipe ends are closed
  // here.
  if (!created) {
    close_if_open(handles_->input);
    close_if_open(handles_->output);
    throw std::runtime_error("cannot start " + program.string() + " (error " + std::to_string(error) + ")");
  }
  CloseHandle(started.hThread);
  handles_->process = started.hProcess;
}

ChildProcess::~ChildProcess() {
  if (!handles_->waited) kill_and_wait();
  close_if_open(handles_->input);
  close_if_open(handles_->output);
  close_if_open(handles_->process);
}

bool ChildProcess::write_all(const std::string& text) {
  // A pipe write may take only part of the text, so the loop resumes at the first unsent byte.
  // Empty text succeeds without a write.
  for (std::size_t done = 0; done < text.size();) {
    DWORD n = 0;
    if (!WriteFile(handles_->input, text.data() + done, static_cast<DWORD>(text.size() - done), &n, nullptr) || n == 0)
      return false;
    done += n;
  }
  return true;
}

void ChildProcess::close_input() { close_if_open(handles_->input); }

// Zero means either the end of output or a failed read; callers cannot tell them apart.
std::size_t ChildProcess::read_some(char* buffer, std::size_t size) {
  DWORD n = 0;
  if (!ReadFile(handles_->output, buffer, static_cast<DWORD>(size), &n, nullptr)) return 0;
  return n;
}

// True only if the kill decided the exit code. A child that exits by itself first keeps its own
// code, and the result is false.
bool ChildProcess::kill_and_wait() {
  const bool killed = !handles_->waited && TerminateProcess(handles_->process, kKilledExitCode);
  wait();
  return killed && handles_->exit_code == kKilledExitCode;
}

// Blocks without a time limit. The first call stores the exit code and later calls reuse it; a
// killed child gives -1.
int ChildProcess::wait() {
  if (!handles_->waited) {
    WaitForSingleObject(handles_->process, INFINITE);
    GetExitCodeProcess(handles_->process, &handles_->exit_code);
    handles_->waited = true;
  }
  return handles_->exit_code == kKilledExitCode ? -1 : static_cast<int>(handles_->exit_code);
}

}  // namespace hourloom::tools_test
