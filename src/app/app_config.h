// app/app_config.h: the program's fixed configuration. Nothing here is read at run time: there are
// no command-line options and no environment variables of the program's own.
#pragma once
#include <string_view>

#include "product.h"

namespace vantorel::app {

inline constexpr std::string_view kProductName = "Vantorel Image Tools";
inline constexpr std::string_view kVersion = product::kVersion;
inline constexpr std::string_view kIdentifier = product::kAppId;
inline constexpr std::string_view kShortDescription = "Offline JPEG/PNG/WebP compression and image-to-PDF export";

inline constexpr int kWindowWidth = product::kWindowWidth;
inline constexpr int kWindowHeight = product::kWindowHeight;
inline constexpr int kWindowMinWidth = 820;
inline constexpr int kWindowMinHeight = 560;

// The page's one origin. The scheme is ours alone, so nothing on disk or on the network can ever
// be mistaken for part of the page.
inline constexpr std::string_view kScheme = "vantorel";
inline constexpr std::string_view kOrigin = "vantorel://app";
inline constexpr std::string_view kStartPage = "vantorel://app/index.html";

// True for an address inside the page's origin: the origin followed by a path. The origin alone,
// another host on our scheme ("vantorel://apps/...") or any other scheme is not the page.
constexpr bool is_app_uri(std::string_view uri) {
  return uri.size() > kOrigin.size() && uri.starts_with(kOrigin) && uri[kOrigin.size()] == '/';
}

// Sent with every HTML asset. Commands and events travel over WebKit's script-message channel,
// which is not a network fetch, so connect-src needs no source beyond the page's own origin.
inline constexpr std::string_view kContentSecurityPolicy = product::kContentSecurityPolicy;

}  // namespace vantorel::app
