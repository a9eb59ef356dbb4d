/*
 * Finds, decodes and types the embedded assets. find_asset binary-searches the path-sorted table,
 * decompress_asset decodes into a buffer of exactly the recorded size, and content_type_for maps a
 * path's extension to a Content-Type header value.
 */
#include "app/embedded_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace vantorel::app {

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view path) {
  // The root and the empty path both mean the start page.
  if (path == "/" || path.empty()) path = "/index.html";
  // Correct only while the table stays sorted by path; on an unsorted table, present entries can
  // be missed.
  auto it = std::lower_bound(assets.begin(), assets.end(), path,
                             [](const EmbeddedAsset& asset, std::string_view key) { return asset.path < key; });
  if (it == assets.end() || it->path != path) return nullptr;
  return &*it;
}

std::expected<std::vector<std::uint8_t>, std::string> decompress_asset(const EmbeddedAsset& asset) {
  // The buffer is the recorded size, so a stream that decodes to more than this fails instead of
  // growing it.
  std::vector<std::uint8_t> out(asset.original_size);
  std::size_t size = out.size();
  const auto result = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &size, out.data());
  // The stored size is exact: a stream that needs more room or yields less is a damaged table.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.original_size) {
    return std::unexpected("the embedded asset " + std::string(asset.path) + " is damaged");
  }
  return out;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> types{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  // Only the last path segment is searched for a dot, so "/a.b/file" has no extension and is
  // served as opaque bytes.
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  // The last dot wins: "x.tar.gz" yields ".gz", which is not in the table.
  const auto extension = name.substr(dot);
  for (const auto& [ext, type] : types) {
    if (ext.size() != extension.size()) continue;
    // Only the requested extension is lowercased, since the table's entries are all lowercase:
    // "/Logo.PNG" gives ".PNG", which matches ".png" and yields "image/png".
    bool same = std::equal(ext.begin(), ext.end(), extension.begin(), [](char a, char b) {
      return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
    });
    if (same) return type;
  }
  return "application/octet-stream";
}

}  // namespace vantorel::app
