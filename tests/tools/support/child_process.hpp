#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace hourloom::tools_test {

// A program started with pipes on its standard input and output and its
// standard error going to a file. Destroying it kills the program if it still
// runs. The operating system's part lives in one file per platform.
class ChildProcess {
 public:
  // Throws std::runtime_error when the program cannot be started.
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::filesystem::path& error_file);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // False once the program no longer reads its input.
  bool write_all(const std::string& text);
  // Ends the program's input, as at the end of a file.
  void close_input();
  // Bytes read into buffer; 0 at the end of the output (or on an error).
  std::size_t read_some(char* buffer, std::size_t size);

  // Kills the program outright, as a crash or a power cut would end it
  // (SIGKILL; TerminateProcess on Windows), and waits for it; false when it
  // had ended by itself before the kill.
  bool kill_and_wait();
  // Waits for the program to end; its exit status, or -1 when a signal ended it.
  int wait();

  struct Handles;

 private:
  std::unique_ptr<Handles> handles_;
};

}  // namespace hourloom::tools_test
