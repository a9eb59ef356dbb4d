// app/embedded_assets.h: the page's built files, Brotli-compressed into the executable at build
// time (tools/embed_assets.cpp writes the table), and the lookups the asset server needs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::app {

struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/index-<hash>.js", ...
  std::span<const unsigned char> compressed;
  std::size_t original_size;  // the decoded size, checked on every decode
};

// The generated table, sorted by path.
std::span<const EmbeddedAsset> embedded_assets();

// The asset served at `path` ("/" means "/index.html"), or nullptr when there is none.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view path);

// The asset's original bytes. Fails only when the table itself is damaged (a broken build).
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> decompress_asset(const EmbeddedAsset& asset);

// The Content-Type header for a file name, chosen by its extension; unknown ones are served as
// opaque bytes so that the web view never guesses a type from the content.
std::string_view content_type_for(std::string_view path);

}  // namespace vantorel::app
