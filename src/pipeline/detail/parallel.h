// pipeline/detail/parallel.h: running an encoder's or the resampler's independent pieces at once.
//
// A worker never lets an exception escape (one that did would end the process): each task's
// exception is caught on its own thread, and the first is rethrown on the caller's once every task
// has finished, where the stage turns a bad_alloc into its error text. Threads take address space
// and may be refused when memory runs short; a task whose thread cannot be started runs on the
// caller's thread at that point, before the tasks after it, so a result never depends on how many
// threads there were and a task that waits for an earlier one is never left waiting.
#pragma once
#include <functional>
#include <span>

namespace vantorel::pipeline::detail {

// Runs tasks[0] on a thread of its own (or here), then the others likewise, the last one on this
// thread; returns when all are done, rethrowing the first exception any of them threw.
void run_tasks(std::span<const std::function<void()>> tasks);

}  // namespace vantorel::pipeline::detail
