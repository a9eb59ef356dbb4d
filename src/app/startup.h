// app/startup.h: the program's entry and its fixed application context.
#pragma once
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "app/embedded_assets.h"

namespace vantorel::app {

// Everything the window is built from, fixed at build time.
struct AppContext {
  std::span<const EmbeddedAsset> assets;
  std::string content_security_policy;
};

// Checks the embedded page (the start page is there and decodes) and assembles the context.
[[nodiscard]] std::expected<AppContext, std::string> build_app_context();

// Builds the context on a helper thread with an 8 MiB stack and joins it. The failures end the
// program: the thread cannot be made ("unable to create thread with 8MiB stack", status 101) or
// the context cannot be built (a message, status 101).
AppContext build_app_context_on_helper_thread();

// The files named on the command line, as absolute paths in the order given (relative names are
// taken from `working_dir`; "." and ".." are resolved by name, not through links). The program has
// no options, so every argument is a file, one that starts with a dash included; only a first
// "--", the usual end of options, is skipped, and an empty argument names nothing.
std::vector<std::string> paths_from_arguments(std::span<const char* const> arguments, const std::string& working_dir);

// The whole program: context, GTK, the window, the main loop. `arguments` are the command line's
// after the program's name: files for the list, taken as if dropped on the window. Returns the
// exit status; the caller ends the process at once with it (busy workers are not waited for).
int run_program(std::span<const char* const> arguments);

}  // namespace vantorel::app
