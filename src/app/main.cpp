// The program's entry: everything happens in run_program(); the process then ends at once.
#include <cstdio>
#include <cstdlib>
#include <span>

#include "app/startup.h"
#include "commands/process_memory.h"

int main(int argc, char** argv) {
  vantorel::commands::release_large_buffers_at_once();
  // Everything after the program's name is a file to add to the list.
  const std::span<const char* const> arguments(argv + (argc > 0 ? 1 : 0), argc > 0 ? argc - 1 : 0);
  const int status = vantorel::app::run_program(arguments);
  std::fflush(stdout);
  std::fflush(stderr);
  // Busy workers are not waited for: outputs are written under temporary names until complete.
  std::_Exit(status);
}
