// app/asset_server.h: serves the embedded page on the app's own URI scheme.
#pragma once
#include <webkit2/webkit2.h>

#include <span>
#include <string>

#include "app/embedded_assets.h"

namespace vantorel::app {

// Registers the app's scheme on `context`: every request for the app's host is answered from
// `assets` with the content type of its extension and `csp` on HTML; anything else fails with
// "asset not found: " + path. `assets` must outlive the context.
void register_asset_scheme(WebKitWebContext* context, std::span<const EmbeddedAsset> assets, std::string csp);

}  // namespace vantorel::app
