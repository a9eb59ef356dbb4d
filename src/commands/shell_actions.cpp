/*
 * Hands web addresses and existing paths to the system's default handler through GIO. open_website
 * admits only pages on the product's site; open_output_folder admits only paths that stat finds.
 * Both then pass a URI to the given launcher and put a prefix before its error text.
 */
#include "commands/shell_actions.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "formats/source_file.h"

namespace vantorel::commands {

std::expected<void, std::string> launch_default_for_uri(const std::string& uri) {
  GError* error = nullptr;
  // When GIO gives no message, a fixed sentence is used; the error is cleared on both paths.
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  std::string text = error && error->message ? error->message : "the system launcher failed";
  g_clear_error(&error);
  return std::unexpected(std::move(text));
}

bool is_site_url(std::string_view url, std::string_view host) {
  const std::string root = "https://" + std::string(host);
  if (url == root) return true;
  return url.size() > root.size() && url.starts_with(root) && url[root.size()] == '/';
}

std::expected<void, std::string> open_website(std::string_view url, const Launcher& launch) {
  if (!is_site_url(url)) return std::unexpected("only " + std::string(kSiteHost) + " pages can be opened from the app");
  auto launched = launch(std::string(url));
  if (!launched) return std::unexpected("could not open the page: " + launched.error());
  return {};
}

std::expected<void, std::string> open_output_folder(const std::string& path, const Launcher& launch) {
  const std::string prefix = "could not open " + path + ": ";
  // Only what exists on disk is opened: the text is a path, never an address or an option.
  struct stat facts {};
  if (path.empty() || ::stat(path.c_str(), &facts) != 0) {
    // stat is skipped for an empty path, so ENOENT stands in for errno there.
    const std::error_code error(path.empty() ? ENOENT : errno, std::system_category());
    return std::unexpected(prefix + formats::strip_os_error_code(formats::os_error_text(error)));
  }

  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  g_object_unref(file);
  const std::string text = uri ? uri : "";
  g_free(uri);
  auto launched = launch(text);
  if (!launched) return std::unexpected(prefix + launched.error());
  return {};
}

}  // namespace vantorel::commands
