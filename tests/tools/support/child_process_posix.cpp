/*
 * Starts the program with posix_spawn and talks to it through two pipes, of which this process
 * keeps one end each. The exit status is collected once and kept in Handles, so wait,
 * kill_and_wait and the destructor can follow one another in any order.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

extern char** environ;

namespace hourloom::tools_test {

// A descriptor of -1 is closed. Once reaped is true, the system may give pid to another process,
// so it must not be signalled again.
struct ChildProcess::Handles {
  pid_t pid = -1;
  int input = -1;
  int output = -1;
  bool reaped = false;
  int status = 0;
};

namespace {

// Writing to a child that was just killed must fail with EPIPE, not end the tests.
void ignore_sigpipe() {
  static const bool ignored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignored;
}

void close_if_open(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

int reap(ChildProcess::Handles& h) {
  if (!h.reaped) {
    while (waitpid(h.pid, &h.status, 0) < 0 && errno == EINTR) {
    }
    h.reaped = true;
  }
  return h.status;
}

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const std::filesystem::path& error_file)
    : handles_(std::make_unique<Handles>()) {
  ignore_sigpipe();
  int in[2];
  int out[2];
  // O_CLOEXEC keeps the child from inheriting the spare pipe ends; with its own copy of in[1] it
  // would never see its input end. The copies made by dup2 stay open.
  if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    throw std::runtime_error("pipe2");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> strings = {program.string()};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&handles_->pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held out[1], read_some would never reach the end of the output.
  close(in[0]);
  close(out[1]);
  handles_->input = in[1];
  handles_->output = out[0];
  // The destructor does not run when the constructor throws, so the pipes are closed here.
  if (spawned != 0) {
    close_if_open(handles_->input);
    close_if_open(handles_->output);
    throw std::runtime_error("cannot start " + program.string());
  }
}

ChildProcess::~ChildProcess() {
  if (!handles_->reaped) kill_and_wait();
  close_if_open(handles_->input);
  close_if_open(handles_->output);
}

bool ChildProcess::write_all(const std::string& text) {
  // A pipe may take only part of the text, so the rest is sent in further writes.
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(handles_->input, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void ChildProcess::close_input() { close_if_open(handles_->input); }

std::size_t ChildProcess::read_some(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(handles_->output, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
}

bool ChildProcess::kill_and_wait() {
  // A child that has already exited keeps its own status, which makes the result false.
  if (!handles_->reaped) ::kill(handles_->pid, SIGKILL);
  const int status = reap(*handles_);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

int ChildProcess::wait() {
  const int status = reap(*handles_);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace hourloom::tools_test
