#include "platform/desktop.h"

#include <gio/gio.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace vantorel::platform {

namespace {

bool absolute(const char* path) { return path && path[0] == '/'; }

// HOME, or the password database's entry for this user when HOME is unset (a service started
// without a login environment).
std::expected<std::string, std::string> home_folder() {
  if (const char* home = std::getenv("HOME"); absolute(home)) return std::string(home);
  const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && absolute(found->pw_dir)) {
    return std::string(found->pw_dir);
  }
  return std::unexpected("no home folder is known for this user");
}

}  // namespace

std::expected<std::string, std::string> user_config_root() {
  // A relative XDG_CONFIG_HOME is invalid and must be ignored, as the base-directory rules say.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); absolute(xdg)) return std::string(xdg);
  auto home = home_folder();
  if (!home) return home;
  return *home + "/.config";
}

std::string file_uri(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  g_object_unref(file);
  const std::string text = uri ? uri : "";
  g_free(uri);
  return text;
}

std::expected<void, std::string> launch_default_for_uri(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  std::string text = error && error->message ? error->message : "the system launcher failed";
  g_clear_error(&error);
  return std::unexpected(std::move(text));
}

}  // namespace vantorel::platform
