// app/startup.h: the program's entry and its fixed application context.
#pragma once
#include <expected>
#include <span>
#include <string>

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

// The whole program: context, GTK, the window, the main loop. Returns the exit status; the caller
// ends the process at once with it (busy workers are not waited for).
int run_program();

}  // namespace vantorel::app
