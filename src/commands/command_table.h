// commands/command_table.h: the entries of the command table. One entry is everything the
// dispatcher needs to run a command: its name, whether it runs inline or on a worker, its
// arguments (keys and decoders, in decoding order), its handler and its reply when the work ends
// abnormally. Adding a command is adding one entry to standard_commands().
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>
#include "commands/host.h"
#include "commands/records.h"
#include "formats/source_paths.h"
#include "formats/validate.h"
#include "pipeline/job_config.h"
#include "pipeline/job_control.h"

namespace vantorel::commands {

// Exactly one of a JSON result (null for commands without one) or one error string.
using Reply = std::expected<OrderedJson, std::string>;

// Inline commands run to completion on the delivering thread before the next command is
// delivered; worker commands run on the blocking pool and reply later through Host::post.
enum class Runs { Inline, Worker };

// What a handler may use besides its arguments. It lives as long as any work bound to it: the
// dispatcher keeps it alive until every worker has finished.
struct CommandEnv {
  Host host;
  pipeline::CancelFlag& cancel;
};

// The part of a command that runs inline or on a worker, with its arguments already bound.
using Work = std::function<Reply()>;

// The reply when a command's work ends abnormally: an exception escaped it, or no thread could be
// started for it. `description` says what happened, in words.
using AbnormalEnd = std::function<Reply(const std::string& description)>;

struct Command {
  std::string name;
  Runs runs = Runs::Inline;
  // Argument keys in decoding order (for reading the table; `bind` does the decoding).
  std::vector<std::string> keys;
  // Decodes the arguments in order and binds them to the handler. On failure the error is the
  // whole reply text ("command … missing required key …" or "invalid args `…` for command …").
  // For worker commands this runs on the delivering thread, before any worker starts.
  std::function<std::expected<Work, std::string>(const Json& args, CommandEnv& env)> bind;
  AbnormalEnd abnormal_end;
};

// One argument: its key and the decoder of its value.
template <typename T> struct Arg {
  const char* key;
  Decoded<T> (*decode)(const Json&);
};

// Reply with an error: `prefix` followed by the description.
AbnormalEnd abnormal_error(std::string prefix);
// Reply with this value, whatever happened.
AbnormalEnd abnormal_value(OrderedJson value);

namespace detail {

std::string missing_key_text(std::string_view command, std::string_view key);
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view message);

// Decodes argument I into its slot unless an earlier one already failed; the first failing
// argument decides the reply and later ones are not looked at.
template <typename T> void decode_arg(const std::string& command, const Json& args, const Arg<T>& arg,
                                      std::optional<T>& slot, std::optional<std::string>& error) {
  if (error) return;
  const Json* value = nullptr;
  if (args.is_object()) {
    auto it = args.find(arg.key);
    if (it != args.end()) value = &*it;
  }
  if (value == nullptr) {
    error = missing_key_text(command, arg.key);
    return;
  }
  auto decoded = arg.decode(*value);
  if (!decoded) {
    error = invalid_args_text(command, arg.key, decoded.error());
    return;
  }
  slot = std::move(*decoded);
}

template <typename Handler, typename... Ts, std::size_t... I> std::expected<Work, std::string>
bind_args(const std::string& command, const Json& args, CommandEnv& env, const Handler& handler,
          const std::tuple<Arg<Ts>...>& arg_list, std::index_sequence<I...>) {
  std::optional<std::string> error;
  std::tuple<std::optional<Ts>...> slots;
  // A comma fold runs left to right: arguments are decoded in the listed order.
  (decode_arg(command, args, std::get<I>(arg_list), std::get<I>(slots), error), ...);
  if (error) return std::unexpected(std::move(*error));
  return Work(handler(env, std::move(*std::get<I>(slots))...));
}

}  // namespace detail

// Builds an entry. `handler(env, args...)` runs on the delivering thread once every argument has
// decoded and returns the Work to run (inline at once, or on a worker); anything a command must do
// before its worker starts (process_file clearing the cancel flag) happens in the handler itself.
template <typename Handler, typename... Ts>
Command make_command(std::string name, Runs runs, Handler handler, AbnormalEnd abnormal_end, Arg<Ts>... args) {
  Command command;
  command.name = name;
  command.runs = runs;
  command.keys = {std::string(args.key)...};
  command.abnormal_end = std::move(abnormal_end);
  command.bind = [name = std::move(name), handler = std::move(handler), arg_list = std::tuple<Arg<Ts>...>(args...)](
                     const Json& json_args, CommandEnv& env) {
    return detail::bind_args(name, json_args, env, handler, arg_list, std::index_sequence_for<Ts...>{});
  };
  return command;
}

// The progress emitter of one processing job: each call sends "process-progress" with
// {"path":…,"stage":…} through Host::emit. A delivery that fails is ignored; the job goes on.
pipeline::ProgressFn progress_emitter(const Host& host, std::string path);

// --- The worker commands, each bound to the function that does its work. ---

using ExpandFn = std::function<std::vector<formats::SourcePath>(const std::vector<std::string>& paths)>;
using ValidateFn = std::function<formats::ValidationResult(const std::string& path)>;
using PreviewFn =
    std::function<std::expected<std::string, std::string>(const std::string& path, std::uint32_t max_dim)>;
using EstimateFn = std::function<std::expected<std::uint64_t, std::string>(const std::string& path,
                                                                           const pipeline::JobConfig& config)>;
using ProcessFn = std::function<std::expected<pipeline::ProcessResult, std::string>(
    const std::string& path, const pipeline::JobConfig& config, const std::string& output_dir,
    pipeline::CancelFlag& cancel, const pipeline::ProgressFn& progress)>;

// validate_files {paths}: one result per path, in order; an abnormal end replies []. A call takes
// at most kMaxValidatePaths paths; more is an invalid argument, refused before any is copied. The
// reply and the work grow with the paths (a line of two million took 1.9 GB), so the page sends a
// large drop in batches.
inline constexpr std::size_t kMaxValidatePaths = 10'000;
Command validate_files_command(ValidateFn validate);
// expand_paths {paths}: the image files the paths stand for, folders walked, in order, each as
// {path, subdir}; see formats::expand_source_paths.
Command expand_paths_command(ExpandFn expand);
// get_preview {path, maxDim}: a data: URL.
Command get_preview_command(PreviewFn preview);
// estimate_output_size {path, config}: works on a copy of config with for_estimate set; it takes
// neither the cancel flag nor a progress emitter.
Command estimate_output_size_command(EstimateFn estimate);
// process_file {path, config, outputDir}: clears the cancel flag on the delivering thread, then
// runs the job on a worker with the shared flag and an emitter bound to `path`.
Command process_file_command(ProcessFn process);

// The table of the program: every command whose work exists. A command not in it is answered
// "Command {name} not found".
std::vector<Command> standard_commands();

}  // namespace vantorel::commands
