#include "commands/process_memory.h"

#include <malloc.h>

namespace vantorel::commands {

void release_large_buffers_at_once() {
  // Setting the threshold also turns off its automatic raising.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

}  // namespace vantorel::commands
