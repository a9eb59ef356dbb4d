/*
 * Runs a fixed set of worker threads that take file indices from a shared atomic counter, convert
 * each file and push its outcome onto a mutex-guarded queue. next() pops outcomes in the order
 * they finish, and done() reports when every worker has left and the queue is drained. The
 * constructor starts the threads, so every member work() reads must be initialised before them;
 * the destructor joins them.
 */
#include "cli/batch.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "pipeline/job.h"
#include "pipeline/thread_budget.h"

namespace vantorel::cli {

std::string output_folder_for(const std::string& output_dir, const formats::SourcePath& file) {
  if (file.subdir.empty()) return output_dir;
  return (std::filesystem::path(output_dir) / file.subdir).string();
}

Batch::Batch(std::vector<formats::SourcePath> files, pipeline::JobConfig config, std::string output_dir, unsigned jobs)
    : files_(std::move(files)), config_(std::move(config)), output_dir_(std::move(output_dir)) {
  // Example: jobs 8 and 3 files give 3 threads with 8/3 = 2 threads per job; jobs 0 counts as 1;
  // no files gives no threads, so done() is true at once.
  const std::size_t count = std::min<std::size_t>(std::max(jobs, 1u), files_.size());
  if (count > 0) threads_per_job_ = std::max(1u, jobs / static_cast<unsigned>(count));
  running_threads_ = count;
  threads_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
}

Batch::~Batch() {
  for (auto& thread : threads_) thread.join();
}

void Batch::work() {
  // Stage texts have no reader here: the progress line counts whole files.
  const pipeline::ProgressFn no_progress = [](std::string_view) {};
  const pipeline::ThreadBudget budget(threads_per_job_);
  for (;;) {
    if (cancel_.load()) break;
    // fetch_add hands each index to one thread only; once the counter passes the list's end, every
    // thread that draws it stops.
    const std::size_t index = next_file_.fetch_add(1);
    if (index >= files_.size()) break;
    const auto& file = files_[index];
    auto job = pipeline::process_job(file.path, config_, output_folder_for(output_dir_, file), cancel_, no_progress);
    BatchOutcome outcome{index, std::unexpected(std::string())};
    if (job) outcome.result = std::move(*job);
    else outcome.result = std::unexpected(pipeline::describe(job.error()));
    {
      std::lock_guard lock(mutex_);
      finished_.push_back(std::move(outcome));
    }
    ready_.notify_all();
  }
  {
    std::lock_guard lock(mutex_);
    // Counted down under the mutex, so the wait predicate in next() sees it and wakes once the
    // last worker leaves.
    --running_threads_;
  }
  ready_.notify_all();
}

std::optional<BatchOutcome> Batch::next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, timeout, [this] { return !finished_.empty() || running_threads_ == 0; });
  if (finished_.empty()) return std::nullopt;
  BatchOutcome outcome = std::move(finished_.front());
  finished_.pop_front();
  return outcome;
}

bool Batch::done() {
  std::lock_guard lock(mutex_);
  return running_threads_ == 0 && finished_.empty();
}

void Batch::cancel() { cancel_.store(true); }

}  // namespace vantorel::cli
