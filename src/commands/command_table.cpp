/*
 * Builds the program's command table. Each entry pairs a command name with its argument decoders,
 * a handler that runs on the delivering thread, and the reply to give when the work ends
 * abnormally. Handlers return Work closures that capture their decoded arguments by value, so the
 * work can run later on a worker; closures that reference `env` (the cancel flag, the host) rely
 * on CommandEnv living as long as that work. process_file and cancel_processing share
 * `env.cancel`: the first clears it when it is delivered and the second sets it. Worker commands
 * wrap injected functions, and standard_commands binds them to the formats and pipeline
 * implementations.
 */
#include "commands/command_table.h"

#include "commands/preferences.h"
#include "commands/system_open.h"
#include "pdf/export.h"
#include "pipeline/job.h"
#include "pipeline/preview.h"

namespace vantorel::commands {

// The prefix is moved into the closure once, and each call appends the description to it, so
// "preview task failed: " with a description D replies with the error "preview task failed: D".
AbnormalEnd abnormal_error(std::string prefix) {
  return [prefix = std::move(prefix)](const std::string& description) -> Reply {
    return std::unexpected(prefix + description);
  };
}

// The description is ignored and a copy of the stored value is returned every time; validate_files
// uses this with an empty array.
AbnormalEnd abnormal_value(OrderedJson value) {
  return [value = std::move(value)](const std::string&) -> Reply { return value; };
}

namespace detail {

// For example, ("get_preview", "maxDim") gives "command get_preview missing required key maxDim".
std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

// The decoder's own message follows the colon unchanged, for example "invalid args `maxDim` for
// command `get_preview`: " followed by that message.
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view message) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(message);
}

}  // namespace detail

namespace {

// The host's configuration root, or the reason there is none.
std::expected<std::string, std::string> config_root_of(const Host& host) {
  // config_root is a callable that may be empty, so it is tested before it is called. The failure
  // is handed to load_preferences or save_preferences as their argument rather than being replied
  // directly.
  if (!host.config_root) return std::unexpected("the host names no configuration folder");
  return host.config_root();
}

// validate_files' paths: a path array (decode_path_array) of at most kMaxValidatePaths.
Decoded<std::vector<std::string>> decode_path_batch(const Json& value) {
  // Only arrays are counted here; any other value goes on to decode_path_array, which reports its
  // own error. With 10,001 paths the reply is "at most 10000 paths per call, 10001 given".
  if (value.is_array() && value.size() > kMaxValidatePaths)
    return std::unexpected("at most " + std::to_string(kMaxValidatePaths) + " paths per call, " +
                           std::to_string(value.size()) + " given");
  return decode_path_array(value);
}

}  // namespace

pipeline::ProgressFn progress_emitter(const Host& host, std::string path) {
  // `emit` is copied into the closure, so the emitter does not refer back to the Host it was built
  // from. An empty `emit` turns every stage into a no-op.
  return [emit = host.emit, path = std::move(path)](std::string_view stage) {
    if (!emit) return;
    try {
      emit("process-progress", compact_json(encode_progress_payload({path, std::string(stage)})));
    } catch (...) {
      // Progress is advisory: a lost stage text must never stop the job that sent it.
    }
  };
}

Command validate_files_command(ValidateFn validate) {
  return make_command(
      "validate_files", Runs::Worker,
      [validate = std::move(validate)](CommandEnv&, std::vector<std::string> paths) -> Work {
        return [validate, paths = std::move(paths)]() -> Reply {
          OrderedJson results = OrderedJson::array();
          // validate returns a plain result, not an expected, so each path yields exactly one
          // entry, in input order.
          for (const auto& path : paths) results.push_back(encode_validation_result(validate(path)));
          return results;
        };
      },
      // Once its argument has decoded, validation never fails: the page gets an empty list.
      abnormal_value(OrderedJson::array()), Arg<std::vector<std::string>>{"paths", decode_path_batch});
}

Command expand_paths_command(ExpandFn expand) {
  return make_command(
      "expand_paths", Runs::Worker,
      [expand = std::move(expand)](CommandEnv&, std::vector<std::string> paths) -> Work {
        return [expand, paths = std::move(paths)]() -> Reply {
          OrderedJson results = OrderedJson::array();
          // The reply's length follows expand's output rather than the input, since a folder can
          // stand for many files or for none.
          for (const auto& source : expand(paths)) results.push_back(encode_source_path(source));
          return results;
        };
      },
      abnormal_error("expand_paths task failed: "), Arg<std::vector<std::string>>{"paths", decode_path_array});
}

Command get_preview_command(PreviewFn preview) {
  return make_command(
      "get_preview", Runs::Worker,
      [preview = std::move(preview)](CommandEnv&, std::string path, std::uint32_t max_dim) -> Work {
        return [preview, path = std::move(path), max_dim]() -> Reply {
          auto url = preview(path, max_dim);
          // The preview's own error text is the reply as it is; the "preview task failed: " prefix
          // applies only to abnormal ends.
          if (!url) return std::unexpected(std::move(url.error()));
          return OrderedJson(std::move(*url));
        };
      },
      abnormal_error("preview task failed: "), Arg<std::string>{"path", decode_path},
      Arg<std::uint32_t>{"maxDim", decode_u32});
}

Command estimate_output_size_command(EstimateFn estimate) {
  return make_command(
      "estimate_output_size", Runs::Worker,
      [estimate = std::move(estimate)](CommandEnv&, std::string path, pipeline::JobConfig config) -> Work {
        // Set on the handler's by-value copy before the capture, so the worker sees `for_estimate`
        // and the caller's config is untouched.
        config.for_estimate = true;
        return [estimate, path = std::move(path), config]() -> Reply {
          auto bytes = estimate(path, config);
          if (!bytes) return std::unexpected(std::move(bytes.error()));
          return OrderedJson(*bytes);
        };
      },
      abnormal_error("estimate task failed: "), Arg<std::string>{"path", decode_path},
      Arg<pipeline::JobConfig>{"config", decode_job_config});
}

Command process_file_command(ProcessFn process) {
  return make_command(
      "process_file", Runs::Worker,
      [process = std::move(process)](CommandEnv& env, std::string path, pipeline::JobConfig config,
                                     std::string output_dir) -> Work {
        // Cleared here, on the delivering thread, so a cancel request left over from an earlier
        // job never stops this one, while a cancel delivered after this call reaches it.
        env.cancel.store(false);
        // Built before the closure below moves `path` away; progress_emitter receives its own copy
        // of the path.
        auto progress = progress_emitter(env.host, path);
        // The flag is captured by reference, so a later cancel_processing store reaches the
        // running job through the same CommandEnv.
        return [process, &cancel = env.cancel, progress = std::move(progress), path = std::move(path), config,
                output_dir = std::move(output_dir)]() -> Reply {
          auto result = process(path, config, output_dir, cancel, progress);
          if (!result) return std::unexpected(std::move(result.error()));
          return encode_process_result(*result);
        };
      },
      abnormal_error("processing task failed: "), Arg<std::string>{"path", decode_path},
      Arg<pipeline::JobConfig>{"config", decode_job_config}, Arg<std::string>{"outputDir", decode_path});
}

std::vector<Command> standard_commands() {
  std::vector<Command> table;
  table.push_back(validate_files_command(formats::validate_file));
  table.push_back(
      expand_paths_command([](const std::vector<std::string>& paths) { return formats::expand_source_paths(paths); }));
  table.push_back(get_preview_command(pipeline::make_preview));
  table.push_back(estimate_output_size_command(pipeline::estimate_output_size));
  table.push_back(process_file_command(
      [](const std::string& path, const pipeline::JobConfig& config, const std::string& output_dir,
         pipeline::CancelFlag& cancel,
         const pipeline::ProgressFn& progress) -> std::expected<pipeline::ProcessResult, std::string> {
        auto result = pipeline::process_job(path, config, output_dir, cancel, progress);
        // Pipeline errors are turned into text here, which makes process_file's error reply a
        // plain string like the other commands'.
        if (!result) return std::unexpected(pipeline::describe(result.error()));
        return std::move(*result);
      }));
  table.push_back(make_command(
      "cancel_processing", Runs::Inline,
      [](CommandEnv& env) -> Work {
        return [&cancel = env.cancel]() -> Reply {
          // Neither waits for a job nor checks that one runs: a request made while nothing runs
          // stays set until the next process_file clears it.
          cancel.store(true);
          // A null JSON value, the reply of commands that have no result.
          return OrderedJson();
        };
      },
      abnormal_error("cancel_processing failed: ")));
  table.push_back(make_command(
      "get_preferences", Runs::Inline,
      [](CommandEnv& env) -> Work {
        // `env` is captured by reference, so the host's configuration root is looked up when the
        // work runs, not when the command is bound.
        return [&env]() -> Reply {
          auto preferences = load_preferences(config_root_of(env.host));
          if (!preferences) return std::unexpected(std::move(preferences.error()));
          return encode_preferences(*preferences);
        };
      },
      abnormal_error("get_preferences failed: ")));
  table.push_back(make_command(
      "set_preferences", Runs::Inline,
      [](CommandEnv& env, Preferences preferences) -> Work {
        return [&env, preferences = std::move(preferences)]() -> Reply {
          // The preferences were decoded before the work started, so an invalid value is refused
          // with an "invalid args" reply and nothing is written.
          auto saved = save_preferences(config_root_of(env.host), preferences);
          if (!saved) return std::unexpected(std::move(saved.error()));
          return OrderedJson();
        };
      },
      abnormal_error("set_preferences failed: "), Arg<Preferences>{"preferences", decode_preferences}));
  table.push_back(make_command(
      "open_output_folder", Runs::Inline,
      [](CommandEnv&, std::string path) -> Work {
        return [path = std::move(path)]() -> Reply {
          // The folder's path comes through decode_path like every other path argument; the
          // opener's error text is replied unchanged.
          auto opened = open_output_folder(path);
          if (!opened) return std::unexpected(std::move(opened.error()));
          return OrderedJson();
        };
      },
      abnormal_error("open_output_folder failed: "), Arg<std::string>{"path", decode_path}));
  table.push_back(make_command(
      "open_website", Runs::Inline,
      [](CommandEnv&, std::string url) -> Work {
        return [url = std::move(url)]() -> Reply {
          // The URL goes through decode_string, not decode_path, and is passed to open_website as
          // it was decoded.
          auto opened = open_website(url);
          if (!opened) return std::unexpected(std::move(opened.error()));
          return OrderedJson();
        };
      },
      abnormal_error("open_website failed: "), Arg<std::string>{"url", decode_string}));
  // Inline: the whole export runs on the delivering thread, which handles nothing else until the
  // file is written, so two exports can never interleave.
  table.push_back(make_command(
      "export_images_to_pdf", Runs::Inline,
      [](CommandEnv&, std::vector<std::string> paths, pdf::PdfExportOptions options, std::string output_path) -> Work {
        return [paths = std::move(paths), options, output_path = std::move(output_path)]() -> Reply {
          // Paths, options and output path were all decoded before this runs, so a bad argument
          // fails the command before any page is written.
          auto result = pdf::export_images_to_pdf(paths, options, output_path);
          if (!result) return std::unexpected(std::move(result.error()));
          return encode_pdf_export_result(*result);
        };
      },
      abnormal_error("export_images_to_pdf failed: "), Arg<std::vector<std::string>>{"paths", decode_path_array},
      Arg<pdf::PdfExportOptions>{"options", decode_pdf_export_options}, Arg<std::string>{"outputPath", decode_path}));
  // The table is returned by value, and the order of the push_back calls is the order of its
  // entries.
  return table;
}

}  // namespace vantorel::commands
