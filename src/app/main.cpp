// The program's entry: everything happens in run_program(); the process then ends at once.
#include <cstdio>
#include <cstdlib>

#include "app/startup.h"
#include "commands/process_memory.h"

int main() {
  vantorel::commands::release_large_buffers_at_once();
  const int status = vantorel::app::run_program();
  std::fflush(stdout);
  std::fflush(stderr);
  // Busy workers are not waited for: outputs are written under temporary names until complete.
  std::_Exit(status);
}
