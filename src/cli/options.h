// cli/options.h: the command line of `vantorel`, read into the same records the window sends.
#pragma once
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include "pdf/export_options.h"
#include "pipeline/job_config.h"

namespace vantorel::cli {

struct ConvertRequest {
  std::vector<std::string> inputs;  // files and folders, in the order given
  std::string output_dir;
  // Unset options keep the window's starting settings: JPEG at quality 85, original size, the
  // profile kept, a white background.
  pipeline::JobConfig config;
  unsigned jobs = 0;  // 0: one per processor this process may run on
  bool json = false;
};

struct PdfRequest {
  std::vector<std::string> inputs;
  std::string output_path;
  pdf::PdfExportOptions options;  // the window's defaults: one per page, page fits the image, 24 pt, 96 dpi
  bool json = false;
};

struct InfoRequest {
  std::vector<std::string> inputs;
  bool json = false;
};

// `vantorel --help`, `vantorel help [COMMAND]` or `vantorel COMMAND --help`; `command` is empty
// for the overview.
struct HelpRequest {
  std::string command;
};

struct VersionRequest {};

using Request = std::variant<ConvertRequest, PdfRequest, InfoRequest, HelpRequest, VersionRequest>;

// What went wrong, in one line, and the command whose help the hint names (empty: the overview).
struct UsageError {
  std::string text;
  std::string command;
};

// The arguments after the program's name. Options may come before, between or after the files;
// "--name=value" and "--name value" are alike, as are "-j4" and "-j 4"; after "--" every argument
// is a file, even one that starts with "-". A later value of the same option replaces an earlier
// one; options that contradict each other, or that have no effect on the chosen output format,
// are errors rather than being silently dropped.
[[nodiscard]] std::expected<Request, UsageError> parse_command_line(std::span<const std::string_view> args);

// The text of `vantorel --help` (empty `command`) or of one command's --help.
std::string help_text(std::string_view command);

}  // namespace vantorel::cli
