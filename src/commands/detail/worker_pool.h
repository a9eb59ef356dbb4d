// commands/detail/worker_pool.h: the blocking pool behind the worker commands. It grows with the
// calls in flight: a job never waits for a busy thread, it takes an idle one or a new one, so a
// slow job never delays another. Threads that stay idle for a while leave.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vantorel::commands::detail {

class WorkerPool : public std::enable_shared_from_this<WorkerPool> {
 public:
  // Starts a thread running `body`; throws (std::system_error, std::bad_alloc) when it cannot.
  using StartThread = std::function<void(std::function<void()> body)>;

  struct Options {
    StartThread start_thread;  // empty: a detached std::thread
    std::chrono::milliseconds idle_timeout{10'000};
  };

  static std::shared_ptr<WorkerPool> create(Options options);

  // Runs `job` on an idle thread or on a new one. Fails only when no idle thread is free and no
  // new one can be started; `job` is then dropped unrun and the error describes why. `job` must
  // not throw.
  [[nodiscard]] std::expected<void, std::string> submit(std::function<void()> job);

  // Idle threads leave at once; busy ones finish their job first. Nobody waits for them: threads
  // keep the pool alive for as long as they run.
  void shut_down();

 private:
  explicit WorkerPool(Options options);
  void serve();

  Options options_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;  // jobs handed to idle threads, not yet taken
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace vantorel::commands::detail
