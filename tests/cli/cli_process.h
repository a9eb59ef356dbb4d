// tests/cli/cli_process.h: the command-line program run as a real child process, with its output
// read from pipes or from a pseudo-terminal, and signals sent to it.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vantorel::test {

struct Finished {
  int exit_code = -1;  // when it exited
  int signal = 0;      // when a signal ended it
  std::string out;     // standard output (with a terminal: everything the terminal showed)
  std::string err;
};

class CliProcess {
 public:
  enum class Output { Pipes, Terminal };

  // Starts the program with `args`; its standard input is /dev/null.
  explicit CliProcess(const std::vector<std::string>& args, Output output = Output::Pipes);
  ~CliProcess();
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  // Reads until standard output holds a whole line and returns it (it stays in `out` too), or
  // returns "<timeout>" / "<eof>".
  std::string wait_for_line(std::chrono::seconds limit = std::chrono::seconds(120));
  void send(int signal);
  // Reads everything to the end and reaps the process.
  Finished finish();

 private:
  bool read_some(int timeout_ms);

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::size_t lines_taken_ = 0;
  Finished result_;
};

// Runs the program to its end.
Finished run_cli(const std::vector<std::string>& args);

}  // namespace vantorel::test
