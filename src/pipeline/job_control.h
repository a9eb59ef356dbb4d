// pipeline/job_control.h: how a running job hears a cancel request and reports its stages.
#pragma once
#include <atomic>
#include <functional>
#include <string_view>

namespace vantorel::pipeline {

// One application-wide request to stop processing jobs. Sequentially consistent loads and stores
// (the default of std::atomic) are the contract.
using CancelFlag = std::atomic<bool>;

// Sends one stage text to the page; delivery failures are the emitter's to swallow.
using ProgressFn = std::function<void(std::string_view stage)>;

}  // namespace vantorel::pipeline
