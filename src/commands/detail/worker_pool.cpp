#include "commands/detail/worker_pool.h"

#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace vantorel::commands::detail {

std::shared_ptr<WorkerPool> WorkerPool::create(Options options) {
  if (!options.start_thread) {
    options.start_thread = [](std::function<void()> body) { std::thread(std::move(body)).detach(); };
  }
  return std::shared_ptr<WorkerPool>(new WorkerPool(std::move(options)));
}

WorkerPool::WorkerPool(Options options) : options_(std::move(options)) {}

std::expected<void, std::string> WorkerPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    // Every queued job is promised to one idle thread; hand this one over only if an idle thread
    // is still unpromised, otherwise it would wait behind a busy thread.
    if (idle_ > queue_.size()) {
      queue_.push_back(std::move(job));
      wake_.notify_one();
      return {};
    }
  }
  try {
    options_.start_thread([self = shared_from_this(), job = std::move(job)]() mutable {
      job();
      job = nullptr;
      self->serve();
    });
  } catch (const std::system_error& error) {
    return std::unexpected("could not start a worker thread: " + error.code().message());
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("could not start a worker thread: out of memory"));
  } catch (const std::exception& error) {
    return std::unexpected(std::string("could not start a worker thread: ") + error.what());
  }
  return {};
}

void WorkerPool::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    bool woken = wake_.wait_for(lock, options_.idle_timeout, [this] { return !queue_.empty() || stopping_; });
    --idle_;
    // A job that was promised to this thread is taken even if the wait timed out at the same
    // moment: submit counted on it.
    if (!queue_.empty()) {
      auto job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
      continue;
    }
    if (!woken || stopping_) return;
  }
}

void WorkerPool::shut_down() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
}

}  // namespace vantorel::commands::detail
