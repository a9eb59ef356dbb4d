// commands/dispatcher.h: the command table. Requests come in by name with a JSON argument object;
// exactly one reply goes out per request: a JSON value or one error string.
#pragma once
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <nlohmann/json.hpp>
#include "commands/host.h"
#include "pipeline/job_control.h"

namespace vantorel::commands {

using Json = nlohmann::json;
using Reply = std::expected<Json, std::string>;
// Called exactly once per request, always on the delivering thread.
using ReplyFn = std::function<void(Reply reply)>;

class Dispatcher {
 public:
  explicit Dispatcher(Host host);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Must be called on the delivering thread. Inline commands reply before this returns; worker
  // commands decode their arguments here, run on the blocking pool and reply later via Host::post.
  void dispatch(std::string_view name, const Json& args, ReplyFn reply);

  // The same with the argument object as JSON text from outside; text nested deeper than 64
  // levels is refused before it is parsed into a document.
  void dispatch_text(std::string_view name, std::string_view args_json, ReplyFn reply);

  pipeline::CancelFlag& cancel_flag();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The reply's JSON text as the page receives it: compact, keys in record order.
std::string reply_json(const Json& value);

}  // namespace vantorel::commands
