// commands/dispatcher.h: the command table. Requests come in by name with a JSON argument object;
// exactly one reply goes out per request: a JSON value or one error string.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include "commands/command_table.h"
#include "commands/host.h"
#include "commands/records.h"
#include "pipeline/job_control.h"

namespace vantorel::commands {

// Called exactly once per request, always on the delivering thread.
using ReplyFn = std::function<void(Reply reply)>;

struct DispatcherOptions {
  // How a new worker thread is started (empty: a detached std::thread). It throws when the system
  // refuses a thread; tests replace it to show the reply a caller then gets.
  std::function<void(std::function<void()> body)> start_thread;
  // A worker thread with nothing to do for this long leaves the pool.
  std::chrono::milliseconds idle_timeout{10'000};
};

class Dispatcher {
 public:
  // The table is standard_commands(); the cancel flag starts clear.
  explicit Dispatcher(Host host, DispatcherOptions options = {});
  // Does not wait for busy workers: they finish on their own and post their replies, which the
  // host may drop once its loop has ended.
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Must be called on the delivering thread. Inline commands reply before this returns; worker
  // commands decode their arguments here, run on the blocking pool and reply later via Host::post
  // (or at once, with their abnormal-end reply, when no worker thread can be started).
  void dispatch(std::string_view name, const Json& args, ReplyFn reply);

  // The same with the argument object as JSON text from outside; text nested deeper than 64
  // levels is refused before it is parsed into a document.
  void dispatch_text(std::string_view name, std::string_view args_json, ReplyFn reply);

  pipeline::CancelFlag& cancel_flag();

  // Adds an entry, replacing one of the same name. Call before the first dispatch, on the
  // delivering thread (tests register their own commands this way).
  void register_command(Command command);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The reply's JSON text as the page receives it: compact, keys in record order.
std::string reply_json(const OrderedJson& value);

// The error text of a request whose argument text cannot be used.
std::string bad_args_text(std::string_view command, std::string_view message);

}  // namespace vantorel::commands
