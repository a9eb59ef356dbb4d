// commands/preferences.h: preferences.json in the user's configuration folder.
#pragma once
#include <expected>
#include <string>

namespace vantorel::commands {

// The per-user configuration root: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
// Read from the environment on every call, never cached.
[[nodiscard]] std::expected<std::string, std::string> user_config_root();

}  // namespace vantorel::commands
