/*
 * Runs the command-line program as a child process for the CLI tests, with standard output and
 * error on two pipes or both on a 24 by 100 pseudo-terminal. The constructor starts the child.
 * wait_for_line and finish draw output through read_some, which polls both descriptors and closes
 * each once it ends. finish reaps the child, and the destructor kills and reaps one that finish
 * did not.
 */
#include "cli/cli_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace vantorel::test {

namespace {

[[noreturn]] void exec_program(const std::vector<std::string>& args) {
  // The program must meet signals as a shell would hand them over: default actions, none blocked.
  sigset_t none;
  sigemptyset(&none);
  // The blocked mask and ignored signals survive exec, so both are reset here.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(s, SIG_DFL);
  const int null = open("/dev/null", O_RDONLY);
  dup2(null, STDIN_FILENO);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(VANTOREL_CLI));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(VANTOREL_CLI, argv.data());
  // 127 when exec fails, which finish then reports as the exit code.
  _exit(127);
}

}  // namespace

CliProcess::CliProcess(const std::vector<std::string>& args, Output output) {
  if (output == Output::Terminal) {
    // 100 columns: room for the whole progress line.
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 100;
    // The child's standard streams are the terminal and out_ is its other side; err_ stays -1, so
    // standard error also lands in result_.out.
    pid_ = forkpty(&out_, nullptr, nullptr, &size);
    if (pid_ == 0) exec_program(args);
    return;
  }
  int out[2], err[2];
  // When a pipe can't be made, pid_ stays -1 and no child is started.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    exec_program(args);
  }
  // The parent drops its write ends so that end of file arrives once the child exits.
  close(out[1]);
  close(err[1]);
  out_ = out[0];
  err_ = err[0];
}

CliProcess::~CliProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
}

// Reads what is there within `timeout_ms`; false once both outputs have ended.
bool CliProcess::read_some(int timeout_ms) {
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  const int ready = poll(fds, 2, timeout_ms);
  if (ready < 0 && errno != EINTR) return false;
  std::string* targets[2] = {&result_.out, &result_.err};
  int* ends[2] = {&out_, &err_};
  for (int i = 0; i < 2; ++i) {
    if (*ends[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char chunk[4096];
    const ssize_t n = read(*ends[i], chunk, sizeof chunk);
    // A terminal whose other side has closed answers EIO instead of end of file.
    if (n <= 0) {
      close(*ends[i]);
      *ends[i] = -1;
    } else {
      targets[i]->append(chunk, static_cast<std::size_t>(n));
    }
  }
  return out_ >= 0 || err_ >= 0;
}

std::string CliProcess::wait_for_line(std::chrono::seconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::size_t start = 0;
    // Each call starts from the beginning and skips lines_taken_ newlines, so returned lines stay
    // in result_.out.
    for (std::size_t i = 0; i < lines_taken_; ++i) start = result_.out.find('\n', start) + 1;
    if (const auto end = result_.out.find('\n', start); end != std::string::npos) {
      ++lines_taken_;
      return result_.out.substr(start, end - start);
    }
    if (std::chrono::steady_clock::now() > give_up) return "<timeout>";
    if (!read_some(200)) return "<eof>";
  }
}

void CliProcess::send(int signal) { kill(pid_, signal); }

Finished CliProcess::finish() {
  // Reads until both outputs have ended, then reaps; pid_ = -1 keeps the destructor from killing.
  while (read_some(1000)) {}
  int status = 0;
  if (waitpid(pid_, &status, 0) == pid_) {
    if (WIFEXITED(status)) result_.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
  }
  pid_ = -1;
  return result_;
}

Finished run_cli(const std::vector<std::string>& args) { return CliProcess(args).finish(); }

}  // namespace vantorel::test
