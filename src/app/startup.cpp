#include "app/startup.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "app/app_config.h"
#include "app/main_window.h"
#include "app/shell_operations.h"
#include "platform/process.h"

namespace vantorel::app {
namespace {

constexpr std::size_t kHelperStack = 8u << 20;
constexpr int kStartupFailure = 101;

[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(kStartupFailure);
}

}  // namespace

std::expected<AppContext, std::string> build_app_context() {
  AppContext context{embedded_assets(), std::string(kContentSecurityPolicy)};
  // A build whose page went missing or got damaged would open an empty window; refuse it here.
  const EmbeddedAsset* start = find_asset(context.assets, "/index.html");
  if (!start) return std::unexpected("the embedded page has no index.html");
  auto bytes = decompress_asset(*start);
  if (!bytes) return std::unexpected(bytes.error());
  return context;
}

AppContext build_app_context_on_helper_thread() {
  std::expected<AppContext, std::string> result = std::unexpected("the helper thread did not finish");
  const auto run = platform::run_on_thread_with_stack(kHelperStack, [&result] { result = build_app_context(); });
  if (run == platform::ThreadRun::NotCreated) stop("unable to create thread with 8MiB stack");
  if (run == platform::ThreadRun::NotJoined) stop("unable to join the start-up thread");
  if (!result) stop("failed to build the generated application context: " + result.error());
  return std::move(*result);
}

std::vector<std::string> paths_from_arguments(std::span<const char* const> arguments, const std::string& working_dir) {
  if (!arguments.empty() && arguments.front() && std::string_view(arguments.front()) == "--") {
    arguments = arguments.subspan(1);
  }
  std::vector<std::string> paths;
  for (const char* argument : arguments) {
    if (!argument || !*argument) continue;
    gchar* absolute = g_canonicalize_filename(argument, working_dir.c_str());
    paths.emplace_back(absolute);
    g_free(absolute);
  }
  return paths;
}

int run_program(std::span<const char* const> arguments) {
  AppContext context = build_app_context_on_helper_thread();

  const std::string identifier(kIdentifier);
  const std::string product(kProductName);
  // The identifier is also the window's class and (under Wayland) its application id, which the
  // desktop matches with the launcher's desktop entry of the same name.
  g_set_prgname(identifier.c_str());
  g_set_application_name(product.c_str());
  // GTK is given no arguments: none of the program's is for GTK, and its own options (--display,
  // --class, ...) must not swallow a file named like one.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "error while running the application: the display cannot be opened\n");
    return 1;
  }
  gdk_set_program_class(identifier.c_str());

  MainWindowOptions options;
  gchar* working_dir = g_get_current_dir();
  options.startup_files = paths_from_arguments(arguments, working_dir);
  g_free(working_dir);
#ifndef NDEBUG
  options.developer_tools = true;
#endif
  // Never destroyed: the process ends as soon as the window closes, without waiting for workers
  // that may still be busy, so nothing is gained by tearing the window down first.
  auto* main_window = new MainWindow(context, std::move(options));
  g_signal_connect(main_window->window(), "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  main_window->show_and_load();
  gtk_main();
  return 0;
}

}  // namespace vantorel::app
