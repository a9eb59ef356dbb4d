/*
 * Polls for SIGINT, SIGTERM and SIGHUP instead of handling them: the constructor blocks them in
 * the thread mask, take() consumes one that is pending, and end_by_signal re-raises one with its
 * default action.
 */
#include "cli/interrupt.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

namespace vantorel::cli {

namespace {

sigset_t watched() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

InterruptWatch::InterruptWatch() {
  const sigset_t set = watched();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

InterruptWatch::~InterruptWatch() {
  const sigset_t set = watched();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int InterruptWatch::take() {
  const sigset_t set = watched();
  const timespec now{0, 0};
  // A zero timeout makes this a poll; with nothing pending it returns -1, which is mapped to 0.
  const int signal = sigtimedwait(&set, nullptr, &now);
  return signal > 0 ? signal : 0;
}

void end_by_signal(int signal) {
  std::fflush(stdout);
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  // While still blocked, the raised signal would only stay pending.
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal);
  _exit(128 + signal);  // only if the default action did not end the process
}

}  // namespace vantorel::cli
