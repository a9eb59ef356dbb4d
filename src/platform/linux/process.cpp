/*
 * Linux versions of process-wide services: random bytes from the kernel, memory hints, running a
 * function on a thread with a chosen stack size, counting usable processors, and querying or
 * reading the standard streams. The functions keep no state of their own, but two change settings
 * for the whole process: the allocator's threshold and the handling of SIGPIPE.
 */
#include "platform/process.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>

namespace vantorel::platform {

std::error_code fill_random(std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    // getrandom may return fewer bytes than asked, so the loop keeps going until the span is full.
    const ssize_t n = ::getrandom(out.data() + got, out.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {errno, std::system_category()};
    }
    got += static_cast<std::size_t>(n);
  }
  return {};
}

void prefer_huge_pages(void* data, std::size_t size) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
  if (data == nullptr || size < kHugePage) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  // Only whole 2 MiB pages inside the buffer are advised; for example, begin 0x1F0000 with size 4
  // MiB gives first 0x200000 and last 0x400000, so one huge page.
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + size) & ~(kHugePage - 1);
  if (last <= first) return;
  // Only advice: the kernel may refuse (huge pages turned off), and the memory works either way.
  (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void release_large_buffers_at_once() {
  // Setting the threshold also turns off its automatic raising.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

namespace {

void* run_body(void* body) {
  (*static_cast<const std::function<void()>*>(body))();
  return nullptr;
}

}  // namespace

ThreadRun run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return ThreadRun::NotCreated;
  pthread_t thread;
  // The cast only passes `body` through pthread's void pointer; the join below keeps `body` alive
  // for the whole run.
  auto* argument = const_cast<std::function<void()>*>(&body);
  const bool created = pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
                       pthread_create(&thread, &attributes, run_body, argument) == 0;
  pthread_attr_destroy(&attributes);
  if (!created) return ThreadRun::NotCreated;
  if (pthread_join(thread, nullptr) != 0) return ThreadRun::NotJoined;
  return ThreadRun::Ran;
}

unsigned available_processors() {
  cpu_set_t set;
  // Counts the processors this process may run on, which can be fewer than the machine has.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

bool standard_error_is_terminal() { return isatty(STDERR_FILENO) == 1; }

std::optional<std::size_t> standard_error_width() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return std::nullopt;
}

std::size_t read_standard_input(std::span<char> buffer) {
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    // End of input and a read error both give 0.
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }
}

// A write to a closed pipe then fails with EPIPE instead of ending the process.
void ignore_closed_output() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace vantorel::platform
