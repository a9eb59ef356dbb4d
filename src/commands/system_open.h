// commands/system_open.h: handing a folder, a file or a web page to the system to open.
//
// Both actions go through GIO's default-handler launcher with a URI, never through a shell or a
// command line, so no text from the page can become an option or a command: a path is turned into
// a file:// URI first (a path beginning with "-" becomes "file:///-..."), and a web address must
// be on the product's own site before anything is launched.
#pragma once
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "platform/desktop.h"
#include "product.h"

namespace vantorel::commands {

// Opens `uri` with the application the system associates with it (platform::launch_default_for_uri
// in the program; tests record instead). The error is the launcher's own description.
using Launcher = std::function<std::expected<void, std::string>(const std::string& uri)>;

// The product's web site, fixed at build time.
inline constexpr std::string_view kSiteHost = product::kSiteHost;

// True when `url` is "https://" + host exactly, or begins with "https://" + host + "/". Byte for
// byte: no case folding, no trimming, no parsing, so another scheme, capitals, a port, a query
// straight after the host, or a longer host are all refused.
[[nodiscard]] bool is_site_url(std::string_view url, std::string_view host = kSiteHost);

// open_website: "only <host> pages can be opened from the app" for an address elsewhere (nothing
// is launched), "could not open the page: " + the launcher's text when launching fails.
[[nodiscard]] std::expected<void, std::string> open_website(std::string_view url,
                                                            const Launcher& launch = platform::launch_default_for_uri);

// open_output_folder: opens an existing folder or file (a folder in the file manager). Fails with
// "could not open " + path exactly as received + ": " + the reason: the system's text when the
// path names nothing, the launcher's when launching fails.
[[nodiscard]] std::expected<void, std::string>
open_output_folder(const std::string& path, const Launcher& launch = platform::launch_default_for_uri);

}  // namespace vantorel::commands
