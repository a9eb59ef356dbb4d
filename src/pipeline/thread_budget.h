// pipeline/thread_budget.h: how many threads one conversion may keep busy at once.
//
// The window converts one file at a time and lets that conversion use every processor: the
// resampler splits its rows, the encoders run their candidates or strips side by side. A program
// that converts several files side by side gives each conversion its share of the processors
// instead; otherwise N conversions on N processors each start helpers that only queue behind one
// another, and a run asked to use one processor uses all of them.
#pragma once

namespace vantorel::pipeline {

// The calling thread's budget: what the innermost ThreadBudget alive on this thread set, or the
// number of processors when none is. At least 1. Helpers started by the stages count against it;
// they do not start helpers of their own.
unsigned thread_budget();

// Sets the calling thread's budget (0 counts as 1) until it is destroyed, on the thread that made it.
class ThreadBudget {
 public:
  explicit ThreadBudget(unsigned threads);
  ~ThreadBudget();
  ThreadBudget(const ThreadBudget&) = delete;
  ThreadBudget& operator=(const ThreadBudget&) = delete;

 private:
  unsigned previous_;
};

}  // namespace vantorel::pipeline
