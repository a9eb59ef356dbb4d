/*
 * Checks a web address or a path, then hands a URI to the launcher. The checks use the platform
 * and base helpers, with no direct GIO calls.
 */
#include "commands/system_open.h"

#include <system_error>

#include "base/system_error.h"
#include "platform/files.h"

namespace vantorel::commands {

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
  if (path.empty())
    return std::unexpected(prefix +
                           base::os_error_sentence(std::make_error_code(std::errc::no_such_file_or_directory)));
  // file_facts reports a missing path as an error code, and os_error_sentence turns it into the
  // reason after the prefix.
  if (const auto facts = platform::file_facts(path); !facts)
    return std::unexpected(prefix + base::os_error_sentence(facts.error()));

  // file_uri converts the checked path to a URI, so the launcher never gets the raw path text.
  auto launched = launch(platform::file_uri(path));
  if (!launched) return std::unexpected(prefix + launched.error());
  return {};
}

}  // namespace vantorel::commands
