// commands/host.h: what the program around the command table provides (the GTK shell, the
// headless driver, or a test). The command table never touches a window itself.
#pragma once
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace vantorel::commands {

struct Host {
  // Runs `task` on the thread that delivers commands (the window's main loop, or the driver's
  // loop). Callable from any thread; worker commands reply through it.
  std::function<void(std::function<void()> task)> post;
  // Delivers `event` with a compact JSON payload to every listener of the page. Callable from any
  // thread; a delivery that fails is ignored.
  std::function<void(std::string_view event, std::string payload_json)> emit;
  // The per-user configuration root (for example $XDG_CONFIG_HOME or ~/.config), without the
  // application's own folder, or the reason it cannot be found.
  std::function<std::expected<std::string, std::string>()> config_root;
};

}  // namespace vantorel::commands
