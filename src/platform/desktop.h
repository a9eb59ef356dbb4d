// platform/desktop.h: where the user's settings live, and handing a file or an address to the
// application the desktop associates with it.
#pragma once
#include <expected>
#include <string>

namespace vantorel::platform {

// The per-user configuration root: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config
// (HOME, or the password database's entry for this user when HOME is unset). Read from the
// environment on every call, never cached.
[[nodiscard]] std::expected<std::string, std::string> user_config_root();

// The file:// URI of an absolute or relative path (made absolute against the working folder).
[[nodiscard]] std::string file_uri(const std::string& path);

// Opens `uri` with the application the system associates with it and waits until the launcher
// has answered; never through a shell or a command line. The error is the launcher's own
// description of the failure.
[[nodiscard]] std::expected<void, std::string> launch_default_for_uri(const std::string& uri);

}  // namespace vantorel::platform
