#include "commands/dispatcher.h"

#include <map>
#include <new>
#include <utility>
#include "commands/detail/worker_pool.h"

namespace vantorel::commands {

struct Dispatcher::State {
  State(Host h, DispatcherOptions options)
      : host(std::move(h)),
        env{host, cancel},
        pool(detail::WorkerPool::create({std::move(options.start_thread), options.idle_timeout})) {}

  Host host;
  pipeline::CancelFlag cancel{false};
  CommandEnv env;
  std::map<std::string, Command, std::less<>> table;
  std::shared_ptr<detail::WorkerPool> pool;
};

namespace {

// Runs a command's work; an exception that escapes it is an abnormal end, answered with the
// command's own abnormal-end reply instead of taking the process down.
Reply run_guarded(const Work& work, const AbnormalEnd& abnormal_end) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return abnormal_end("the task ran out of memory");
  } catch (const std::exception& error) {
    return abnormal_end(std::string("the task stopped: ") + error.what());
  } catch (...) { return abnormal_end("the task stopped with an unknown failure"); }
}

}  // namespace

Dispatcher::Dispatcher(Host host, DispatcherOptions options)
    : state_(std::make_shared<State>(std::move(host), std::move(options))) {
  for (auto& command : standard_commands()) register_command(std::move(command));
}

Dispatcher::~Dispatcher() { state_->pool->shut_down(); }

void Dispatcher::register_command(Command command) {
  std::string name = command.name;
  state_->table.insert_or_assign(std::move(name), std::move(command));
}

pipeline::CancelFlag& Dispatcher::cancel_flag() { return state_->cancel; }

void Dispatcher::dispatch(std::string_view name, const Json& args, ReplyFn reply) {
  auto entry = state_->table.find(name);
  if (entry == state_->table.end()) {
    reply(std::unexpected("Command " + std::string(name) + " not found"));
    return;
  }
  const Command& command = entry->second;

  auto work = command.bind(args, state_->env);
  if (!work) {
    reply(std::unexpected(std::move(work.error())));
    return;
  }

  if (command.runs == Runs::Inline) {
    reply(run_guarded(*work, command.abnormal_end));
    return;
  }

  // The worker holds the state (cancel flag, host, pool) for as long as it runs, so a dispatcher
  // destroyed while work is in flight leaves nothing dangling.
  auto job = [state = state_, work = std::move(*work), abnormal_end = command.abnormal_end, reply]() mutable {
    Reply result = run_guarded(work, abnormal_end);
    // Inputs (a list of paths, a whole configuration) are released before the reply travels.
    work = nullptr;
    try {
      state->host.post([reply = std::move(reply), result = std::move(result)]() mutable { reply(std::move(result)); });
    } catch (...) {
      // Only an allocation failure can land here; the thread must survive it for the pool.
    }
  };
  auto submitted = state_->pool->submit(std::move(job));
  if (!submitted) reply(command.abnormal_end(submitted.error()));
}

void Dispatcher::dispatch_text(std::string_view name, std::string_view args_json, ReplyFn reply) {
  if (!state_->table.contains(name)) {
    reply(std::unexpected("Command " + std::string(name) + " not found"));
    return;
  }
  auto args = parse_outside_json(args_json);
  if (!args) {
    reply(std::unexpected(bad_args_text(name, args.error())));
    return;
  }
  dispatch(name, *args, std::move(reply));
}

std::string reply_json(const OrderedJson& value) { return compact_json(value); }

std::string bad_args_text(std::string_view command, std::string_view message) {
  return "invalid args for command `" + std::string(command) + "`: " + std::string(message);
}

}  // namespace vantorel::commands
