// cli/batch.h: many files converted at once, each file its own processing job, up to N jobs
// running at a time on their own threads. The jobs share nothing but the cancel flag; each output
// is saved the moment its job ends.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include "formats/source_paths.h"
#include "pipeline/job_config.h"
#include "pipeline/job_control.h"

namespace vantorel::cli {

struct BatchOutcome {
  std::size_t index;  // the file's position in the list
  // The job's result, or its error text exactly as the window shows it ("cancelled" included).
  std::expected<pipeline::ProcessResult, std::string> result;
};

// The folder a file's output goes to: `output_dir`, and below it the file's sub-folder.
std::string output_folder_for(const std::string& output_dir, const formats::SourcePath& file);

class Batch {
 public:
  // Starts min(jobs, files) threads that take the files in list order, each conversion with an
  // equal share of `jobs` threads (pipeline::ThreadBudget): with many files every conversion runs
  // on its own thread, so the run keeps `jobs` processors busy; fewer files than jobs share the
  // rest. Threads started here inherit the calling thread's signal mask.
  Batch(std::vector<formats::SourcePath> files, pipeline::JobConfig config, std::string output_dir, unsigned jobs);
  // Waits for the threads; files under way finish (or stop at a check point if cancel() was called).
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // The next file to finish, in the order they finish, waiting at most `timeout`; nothing when
  // none finished in that time or every file has been handed out.
  std::optional<BatchOutcome> next(std::chrono::milliseconds timeout);

  // True once no file is left to start or running, and next() has handed out every outcome.
  bool done();

  // Jobs under way stop at their next check point with "cancelled"; no further file is started.
  void cancel();

 private:
  void work();

  const std::vector<formats::SourcePath> files_;
  const pipeline::JobConfig config_;
  const std::string output_dir_;
  unsigned threads_per_job_ = 1;
  pipeline::CancelFlag cancel_{false};
  std::atomic<std::size_t> next_file_{0};

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<BatchOutcome> finished_;
  std::size_t running_threads_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace vantorel::cli
