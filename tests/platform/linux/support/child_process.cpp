/*
 * Runs a program with fork and execve and lets a test talk to it over two pipes, with standard
 * error going to a temporary file. The constructor starts it, and the other methods work on the
 * parent's descriptors. Both running and stop go through wait_exit, which keeps the result in
 * status_ because an ended process can be reaped only once. The destructor stops the program
 * before it closes the descriptors.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace hourloom::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Lays the changes over the inherited environment: a key present in both takes the new value and
// appears once. A variable can be set to empty this way but not removed.
std::vector<std::string> merged_environment(const std::map<std::string, std::string>& changes) {
  std::map<std::string, std::string> values;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) values[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [key, value] : changes) values[key] = value;
  std::vector<std::string> result;
  for (const auto& [key, value] : values) result.push_back(key + "=" + value);
  return result;
}

// The result points into the strings, so they must outlive it unchanged; execve needs the closing
// null to find the end.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (auto& text : strings) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment) {
  int in[2], out[2];
  // Close-on-exec keeps the spare pipe ends out of the program. If it inherited in[1], its
  // standard input would never end after close_stdin. The copies dup2 makes lack the flag, so they
  // survive execve.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // A file, not a pipe: a chatty program must never block on a full pipe the test is not reading.
  char error_file[] = "/tmp/hourloom-test-stderr.XXXXXX";
  stderr_ = mkostemp(error_file, O_CLOEXEC);
  if (stderr_ < 0) throw std::runtime_error("mkostemp");
  unlink(error_file);
  auto arguments = argv;
  auto environment_strings = merged_environment(environment);
  auto argument_pointers = pointers(arguments);
  auto environment_pointers = pointers(environment_strings);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    // Parent and child both set the group, so it exists whichever runs first.
    setpgid(0, 0);
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(stderr_, STDERR_FILENO);
    execve(argument_pointers[0], argument_pointers.data(), environment_pointers.data());
    const std::string message = std::string("exec ") + argv[0] + ": " + std::strerror(errno) + "\n";
    (void)!write(STDERR_FILENO, message.data(), message.size());
    _exit(127);
  }
  setpgid(pid_, pid_);
  close(in[0]);
  // While the parent held this end, read_line could not see the end of the output.
  close(out[1]);
  stdin_ = in[1];
  stdout_ = out[0];
}

ChildProcess::~ChildProcess() {
  stop();
  for (const int fd : {stdin_, stdout_, stderr_}) {
    if (fd >= 0) close(fd);
  }
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds deadline) {
  const auto until = Clock::now() + deadline;
  while (true) {
    // Looking in the buffer first returns a line already received even when the deadline is zero.
    if (const auto newline = stdout_buffer_.find('\n'); newline != std::string::npos) {
      std::string line = stdout_buffer_.substr(0, newline);
      stdout_buffer_.erase(0, newline + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd fd{stdout_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    const ssize_t count = read(stdout_, buffer, sizeof buffer);
    // Text after the last newline stays in the buffer and is not returned.
    if (count <= 0) return std::nullopt;
    stdout_buffer_.append(buffer, static_cast<std::size_t>(count));
  }
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds deadline) {
  const auto until = Clock::now() + deadline;
  while (!status_) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // Exit code 3 gives 3; death by SIGKILL gives -9.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      break;
    }
    if (done < 0 || Clock::now() >= until) break;
    drain_stderr();
    std::this_thread::sleep_for(20ms);
  }
  drain_stderr();
  return status_;
}

bool ChildProcess::running() { return !wait_exit(0ms).has_value(); }

void ChildProcess::close_stdin() {
  if (stdin_ >= 0) close(stdin_);
  stdin_ = -1;
}

void ChildProcess::write_line(const std::string& line) {
  const std::string text = line + "\n";
  std::size_t written = 0;
  while (stdin_ >= 0 && written < text.size()) {
    const ssize_t done = write(stdin_, text.data() + written, text.size() - written);
    if (done <= 0) return;
    written += static_cast<std::size_t>(done);
  }
}

std::string ChildProcess::error_output() {
  drain_stderr();
  return stderr_text_;
}

void ChildProcess::drain_stderr() {
  char buffer[4096];
  ssize_t count = 0;
  // The child's descriptor shares this file offset, so a plain read would move where the child
  // writes next. pread leaves it alone, and the length collected so far is the position to resume
  // from.
  while ((count = pread(stderr_, buffer, sizeof buffer, static_cast<off_t>(stderr_text_.size()))) > 0) {
    stderr_text_.append(buffer, static_cast<std::size_t>(count));
  }
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return;
  if (!status_) {
    // The program alone: it ends its own helpers (a web view's processes must
    // not die before the program that waits for them).
    kill(pid_, SIGTERM);
    if (!wait_exit(grace)) {
      kill(-pid_, SIGKILL);
      wait_exit(5s);
    }
  }
  // Whatever the program left in its group (web view processes) goes with it.
  kill(-pid_, SIGKILL);
}

}  // namespace hourloom::testing
