#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hourloom::testing {

using namespace std::chrono_literals;

// A program the test starts, in its own process group so that everything it
// starts in turn is stopped with it. Standard input is a pipe (closing it ends
// helpers that wait on it); standard output can be read line by line;
// standard error is collected for failure messages.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The next line of standard output, or empty at the deadline or at its end.
  std::optional<std::string> read_line(std::chrono::milliseconds deadline = 10s);
  // The exit status once the process ended within the deadline; -signal when killed by one.
  std::optional<int> wait_exit(std::chrono::milliseconds deadline = 10s);
  bool running();
  void close_stdin();
  // Writes `line` and a newline to the program's standard input.
  void write_line(const std::string& line);
  // Everything the process wrote to standard error so far.
  std::string error_output();
  // SIGTERM to the program, SIGKILL to its whole group if it has not ended
  // after the grace period, and to whatever it left behind.
  void stop(std::chrono::milliseconds grace = 5s);

 private:
  void drain_stderr();

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
  std::string stdout_buffer_;
  std::string stderr_text_;
  std::optional<int> status_;
};

}  // namespace hourloom::testing
