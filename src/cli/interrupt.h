// cli/interrupt.h: Ctrl-C and its kin, heard without a signal handler. The signals are blocked in
// every thread and the main loop asks whether one is pending, so that nothing runs inside a
// handler and the jobs stop through their own cancel flag.
#pragma once

namespace vantorel::cli {

class InterruptWatch {
 public:
  // Blocks SIGINT, SIGTERM and SIGHUP in the calling thread, and so in every thread it starts
  // afterwards. Create it before any other thread.
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // The signal that arrived since the last call, or 0. Never waits.
  int take();
};

// Ends the process by `signal` with its default action, as shells expect of a program that was
// interrupted (a loop in a script stops too). Standard output is flushed first.
[[noreturn]] void end_by_signal(int signal);

}  // namespace vantorel::cli
