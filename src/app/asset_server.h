// app/asset_server.h: serves the embedded page on the app's own URI scheme.
#pragma once
#include <webkit2/webkit2.h>

#include <span>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/embedded_assets.h"

namespace vantorel::app {

struct ServedAsset {
  std::vector<std::uint8_t> body;
  std::string content_type;
  std::string content_security_policy;  // empty unless the asset is HTML
};

// The answer to one request on the app's scheme: the asset at `path` when `uri` is on the app's
// host, else the error text "asset not found: " + path.
[[nodiscard]] std::expected<ServedAsset, std::string>
serve_asset(std::span<const EmbeddedAsset> assets, std::string_view uri, std::string_view path, std::string_view csp);

// Registers the app's scheme on `context`: every request for the app's host is answered from
// `assets` with the content type of its extension and `csp` on HTML; anything else fails with
// "asset not found: " + path. `assets` must outlive the context.
void register_asset_scheme(WebKitWebContext* context, std::span<const EmbeddedAsset> assets, std::string csp);

}  // namespace vantorel::app
