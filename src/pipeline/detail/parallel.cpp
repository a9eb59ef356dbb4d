/*
 * Starts a std::jthread for every task but the last, runs the last on the caller's thread, and
 * collects exceptions under a mutex so that only the first one caught is rethrown.
 */
#include "pipeline/detail/parallel.h"

#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace vantorel::pipeline::detail {

void run_tasks(std::span<const std::function<void()>> tasks) {
  if (tasks.empty()) return;
  std::exception_ptr first;
  std::mutex first_lock;
  auto run = [&](const std::function<void()>& task) {
    try {
      task();
    } catch (...) {
      std::lock_guard lock(first_lock);
      if (!first) first = std::current_exception();
    }
  };
  {
    // The jthreads join when this block ends, so every task has finished before `first` is read
    // below.
    std::vector<std::jthread> threads;
    threads.reserve(tasks.size() - 1);
    for (std::size_t i = 0; i + 1 < tasks.size(); ++i) {
      try {
        threads.emplace_back(run, std::cref(tasks[i]));
      } catch (const std::system_error&) { run(tasks[i]); } catch (const std::bad_alloc&) {
        run(tasks[i]);
      }
    }
    run(tasks.back());
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace vantorel::pipeline::detail
