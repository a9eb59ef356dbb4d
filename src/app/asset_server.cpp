/*
 * Answers requests on the app's URI scheme from the embedded asset table. register_asset_scheme
 * puts the asset span and CSP text into a heap AssetServer that WebKit owns and deletes with the
 * context, and registers serve as the per-request callback. serve passes each request to
 * serve_asset, which checks the host, finds and decodes the asset, picks its type and adds the CSP
 * to HTML only. serve then finishes the request with an error or with a 200 response and its
 * headers.
 */
#include "app/asset_server.h"

#include <libsoup/soup.h>

#include <string_view>
#include <vector>

#include "app/app_config.h"

namespace vantorel::app {
namespace {

struct AssetServer {
  std::span<const EmbeddedAsset> assets;
  std::string csp;
};

GQuark asset_error_quark() { return g_quark_from_static_string("vantorel-asset-error"); }

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& server = *static_cast<const AssetServer*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // WebKit may return a null URI or path; each becomes an empty string, and an empty URI fails
  // is_app_uri, so the request ends as not found.
  auto asset = serve_asset(server.assets, uri ? uri : "", path ? path : "", server.csp);
  if (!asset) {
    GError* error = g_error_new_literal(asset_error_quark(), 404, asset.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }

  // The body moves to the heap and the GBytes free function deletes it, so the bytes outlive this
  // call for as long as the stream reads them.
  auto* owned = new std::vector<std::uint8_t>(std::move(asset->body));
  GBytes* body = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (!asset->content_security_policy.empty()) {
    soup_message_headers_append(headers, "Content-Security-Policy", asset->content_security_policy.c_str());
  }
  // The response takes ownership of the headers.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These release only the references this function took; the finished request keeps what it
  // needs.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

}  // namespace

std::expected<ServedAsset, std::string> serve_asset(std::span<const EmbeddedAsset> assets, std::string_view uri,
                                                    std::string_view path, std::string_view csp) {
  // Every failure gives this same text, a damaged asset included; decompress_asset's own message
  // is dropped.
  const std::string not_found = "asset not found: " + std::string(path);
  // Another host on our scheme is not ours to serve.
  if (!is_app_uri(uri)) return std::unexpected(not_found);
  const EmbeddedAsset* asset = find_asset(assets, path);
  if (!asset) return std::unexpected(not_found);
  auto bytes = decompress_asset(*asset);
  if (!bytes) return std::unexpected(not_found);
  ServedAsset served{std::move(*bytes), std::string(content_type_for(asset->path)), {}};
  // A prefix test, because the type carries a charset, e.g. "text/html; charset=utf-8".
  if (served.content_type.starts_with("text/html")) served.content_security_policy = csp;
  return served;
}

void register_asset_scheme(WebKitWebContext* context, std::span<const EmbeddedAsset> assets, std::string csp) {
  // Freed by the destroy callback passed with it, when the context drops the scheme.
  auto* server = new AssetServer{assets, std::move(csp)};
  const std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, server,
                                         [](gpointer p) { delete static_cast<AssetServer*>(p); });
  // A secure scheme makes the page a secure context, as an https page would be.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

}  // namespace vantorel::app
