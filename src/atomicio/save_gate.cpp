#include "atomicio/save_gate.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace vantorel::atomicio {

namespace {

// A plain count under a mutex rather than a reader-writer lock: closing must not wait behind a
// stream of new saves, and once closed none is admitted.
struct Gate {
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t holders = 0;
  bool closed = false;
};

Gate& gate() {
  static Gate instance;
  return instance;
}

}  // namespace

void close_saves() {
  Gate& g = gate();
  std::unique_lock lock(g.mutex);
  g.closed = true;
  g.idle.wait(lock, [&] { return g.holders == 0; });
}

namespace detail {

SaveTicket::SaveTicket() {
  Gate& g = gate();
  std::lock_guard lock(g.mutex);
  admitted_ = !g.closed;
  if (admitted_) ++g.holders;
}

SaveTicket::~SaveTicket() {
  if (!admitted_) return;
  Gate& g = gate();
  std::lock_guard lock(g.mutex);
  if (--g.holders == 0) g.idle.notify_all();
}

}  // namespace detail

}  // namespace vantorel::atomicio
