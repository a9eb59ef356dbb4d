// vantorel: the command-line program. Converts files and folders in parallel, puts images into a
// PDF, and shows what an image carries; the same core, checks, texts and saves as the window.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "atomicio/output_files.h"
#include "atomicio/save_gate.h"
#include "cli/batch.h"
#include "cli/info.h"
#include "cli/options.h"
#include "cli/output.h"
#include "commands/records.h"
#include "formats/source_paths.h"
#include "pdf/export.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/process.h"
#include "product.h"

namespace {

using namespace vantorel;
using Clock = std::chrono::steady_clock;

constexpr int kAllDone = 0, kSomeFailed = 1, kUsage = 2;

// How often the main loop looks for an interrupt and redraws the progress line.
constexpr std::chrono::milliseconds kTick{100};

// Standard output carries results only; each line goes out whole and at once, so a script reading
// it sees every file as soon as it is done.
bool write_result(const std::string& line) {
  return std::fputs(line.c_str(), stdout) >= 0 && std::fputc('\n', stdout) != EOF && std::fflush(stdout) == 0;
}

void note(const std::string& text) { std::fprintf(stderr, "vantorel: %s\n", text.c_str()); }

std::size_t terminal_width() { return platform::standard_error_width().value_or(80); }

// The progress line on standard error, drawn only when that is a terminal. Anything else written
// to the terminal clears it first and it is drawn again after.
class ProgressDisplay {
 public:
  explicit ProgressDisplay(bool enabled) : enabled_(enabled) {}

  void clear() {
    if (enabled_ && shown_) std::fputs("\r\x1b[K", stderr);
    shown_ = false;
  }

  void draw(const cli::ProgressState& state) {
    if (!enabled_) return;
    // One column fewer than the terminal, so the cursor never wraps to a new line.
    const std::string line = cli::progress_line(state, terminal_width() - 1);
    std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
    std::fflush(stderr);
    shown_ = true;
  }

  bool enabled() const { return enabled_; }

 private:
  bool enabled_;
  bool shown_ = false;
};

std::vector<formats::SourcePath> expand(const std::vector<std::string>& inputs,
                                        const std::vector<std::string>& skip_folders = {}) {
  auto files = formats::expand_source_paths(inputs, skip_folders);
  if (files.empty()) note("no images found in the folders given");
  return files;
}

int run_convert(const cli::ConvertRequest& request) {
  // Before any thread exists, so that every thread inherits the blocked signals.
  platform::InterruptWatch interrupts;
  // A reader of our output that goes away must not end us in the middle of a save; the failed
  // write is noticed instead.
  platform::ignore_closed_output();

  // The output folder is not searched: a second run must not convert the first run's outputs.
  const auto files = expand(request.inputs, {request.output_dir});
  // Every save would create the folder too; doing it first turns a folder that cannot exist into
  // one message instead of one failure per file, each after its whole conversion.
  if (std::error_code error;
      !files.empty() && !std::filesystem::create_directories(request.output_dir, error) && error) {
    note("could not create the output folder " + cli::printable(request.output_dir) + ": " +
         atomicio::describe_save_error(error));
    return kSomeFailed;
  }
  ProgressDisplay progress(platform::standard_error_is_terminal());

  // Source sizes, for the time-left estimate.
  std::vector<std::uint64_t> sizes(files.size(), 0);
  std::uint64_t total_bytes = 0;
  if (progress.enabled()) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      const auto facts = platform::file_facts(files[i].path);
      if (facts && facts->kind == platform::FileKind::RegularFile) sizes[i] = facts->size;
      total_bytes += sizes[i];
    }
  }

  const std::optional<std::uint32_t> max_kb =
      std::holds_alternative<pipeline::TargetSizeMode>(request.config.compression)
          ? std::optional(std::get<pipeline::TargetSizeMode>(request.config.compression).max_kb)
          : std::nullopt;
  const auto started = Clock::now();
  cli::ProgressState state;
  state.total = files.size();
  std::uint64_t done_bytes = 0;
  std::size_t converted = 0;
  int interrupted = 0;
  bool output_lost = false;

  {
    cli::Batch batch(files, request.config, request.output_dir,
                     request.jobs == 0 ? platform::available_processors() : request.jobs);
    while (!batch.done()) {
      if (auto outcome = batch.next(kTick)) {
        const auto& file = files[outcome->index];
        ++state.done;
        done_bytes += sizes[outcome->index];
        progress.clear();
        if (outcome->result) {
          ++converted;
          state.saved += static_cast<std::int64_t>(outcome->result->bytes_before) -
                         static_cast<std::int64_t>(outcome->result->bytes_after);
        } else {
          ++state.failed;
        }
        if (request.json) {
          output_lost = output_lost || !write_result(cli::json_result_line(file.path, outcome->result));
        } else if (outcome->result) {
          output_lost = output_lost || !write_result(cli::result_line(file.path, *outcome->result, max_kb));
        } else if (!(interrupted && outcome->result.error() == "cancelled")) {
          note(cli::printable(file.path) + ": " + cli::printable(outcome->result.error()));
        }
        if (output_lost) batch.cancel();
      }
      if (const int signal = interrupts.take()) {
        if (interrupted) {
          // A second request: stop at once, once no save holds a temporary file any more.
          progress.clear();
          atomicio::close_saves();
          platform::end_by_signal(signal);
        }
        interrupted = signal;
        batch.cancel();
        progress.clear();
        if (progress.enabled())
          note("stopping: the files under way end at their next step (press Ctrl-C again to stop at once)");
      }
      state.elapsed = std::chrono::duration<double>(Clock::now() - started).count();
      state.remaining.reset();
      if (done_bytes > 0 && state.done < state.total && !interrupted)
        state.remaining =
            state.elapsed * static_cast<double>(total_bytes - done_bytes) / static_cast<double>(done_bytes);
      progress.draw(state);
    }
  }
  progress.clear();
  if (progress.enabled()) {
    std::string summary = "converted " + std::to_string(converted) + " of " + std::to_string(files.size()) +
                          (files.size() == 1 ? " file" : " files") + " in " + cli::human_duration(state.elapsed);
    if (state.saved >= 0) summary += ", saved " + cli::human_bytes(static_cast<std::uint64_t>(state.saved));
    else summary += ", grew by " + cli::human_bytes(static_cast<std::uint64_t>(-state.saved));
    if (state.failed > 0 && !interrupted) summary += "; " + std::to_string(state.failed) + " failed";
    note(summary);
  }
  if (output_lost) note("could not write the results to standard output; stopped");
  if (interrupted) platform::end_by_signal(interrupted);
  return converted == files.size() && !output_lost ? kAllDone : kSomeFailed;
}

int run_pdf(const cli::PdfRequest& request) {
  platform::InterruptWatch interrupts;
  platform::ignore_closed_output();
  std::vector<std::string> paths;
  for (auto& file : expand(request.inputs)) paths.push_back(std::move(file.path));

  // The export takes no cancel request and writes nothing until its document is complete; an
  // interrupt ends the process once no save holds a temporary file.
  auto result = std::async(std::launch::async,
                           [&] { return pdf::export_images_to_pdf(paths, request.options, request.output_path); });
  while (result.wait_for(kTick) != std::future_status::ready) {
    if (const int signal = interrupts.take()) {
      atomicio::close_saves();
      platform::end_by_signal(signal);
    }
  }
  const auto exported = result.get();
  if (request.json) {
    commands::OrderedJson json;
    if (exported) {
      json = commands::encode_pdf_export_result(*exported);
    } else {
      json["outputPath"] = commands::encode_path(request.output_path);
      json["error"] = exported.error();
    }
    if (!write_result(commands::compact_json(json))) return kSomeFailed;
    return exported ? kAllDone : kSomeFailed;
  }
  if (!exported) {
    note(cli::printable(exported.error()));
    return kSomeFailed;
  }
  const std::string line =
      "wrote " + cli::printable(exported->output_path) + ": " + std::to_string(exported->image_count) +
      (exported->image_count == 1 ? " image" : " images") + " on " + std::to_string(exported->page_count) +
      (exported->page_count == 1 ? " page, " : " pages, ") + cli::human_bytes(exported->bytes_written);
  return write_result(line) ? kAllDone : kSomeFailed;
}

int run_info(const cli::InfoRequest& request) {
  int status = kAllDone;
  bool first = true;
  for (const auto& file : expand(request.inputs)) {
    const auto info = cli::inspect_file(file.path);
    if (!info.validation.valid) status = kSomeFailed;
    std::string text = request.json ? cli::info_json(info) : cli::info_text(info);
    // Text blocks are separated by a blank line; JSON objects come one per line.
    if (!request.json && !first) text.insert(0, "\n");
    if (!request.json && !text.empty() && text.back() == '\n') text.pop_back();
    if (!write_result(text)) return kSomeFailed;
    first = false;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  auto request = cli::parse_command_line(args);
  if (!request) {
    const std::string command = request.error().command.empty() ? "" : " " + request.error().command;
    std::fprintf(stderr, "vantorel: %s\nTry 'vantorel%s --help'.\n", cli::printable(request.error().text).c_str(),
                 command.c_str());
    return kUsage;
  }
  struct Run {
    int operator()(const cli::ConvertRequest& r) const { return run_convert(r); }
    int operator()(const cli::PdfRequest& r) const { return run_pdf(r); }
    int operator()(const cli::InfoRequest& r) const { return run_info(r); }
    int operator()(const cli::HelpRequest& r) const {
      std::fputs(cli::help_text(r.command).c_str(), stdout);
      return kAllDone;
    }
    int operator()(const cli::VersionRequest&) const {
      std::printf("vantorel %.*s\n", static_cast<int>(product::kVersion.size()), product::kVersion.data());
      return kAllDone;
    }
  };
  return std::visit(Run{}, *request);
}
