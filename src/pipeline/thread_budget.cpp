#include "pipeline/thread_budget.h"

#include <algorithm>
#include <thread>

namespace vantorel::pipeline {

namespace {

// Per thread, so that conversions running side by side each carry their own; 0: none set.
thread_local unsigned t_budget = 0;

}  // namespace

unsigned thread_budget() {
  if (t_budget != 0) return t_budget;
  return std::max(1u, std::thread::hardware_concurrency());
}

ThreadBudget::ThreadBudget(unsigned threads) : previous_(t_budget) { t_budget = std::max(1u, threads); }

ThreadBudget::~ThreadBudget() { t_budget = previous_; }

}  // namespace vantorel::pipeline
