/*
 * Serves the program's built-in assets to its pages through a URI scheme of its own, registered on
 * an ephemeral web context. WebKit calls serve for a request, which looks the path up in the asset
 * table and answers with the bytes and their headers, or with a not-found error.
 */
#include "platform/linux/page_server.hpp"

#include <string>

#include "platform/linux/glib_util.hpp"

namespace hourloom {

bool is_page_uri(std::string_view uri) { return uri.starts_with("hourloom://app/"); }

PageServer::PageServer(AssetTable assets) : assets_(assets), context_(webkit_web_context_new_ephemeral()) {
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The context keeps a bare pointer to this object, so the server must stay in place while
  // requests can arrive.
  webkit_web_context_register_uri_scheme(context_, kPageScheme, &PageServer::serve, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
}

PageServer::~PageServer() { g_object_unref(context_); }

void PageServer::serve(WebKitURISchemeRequest* request, gpointer self) {
  const auto* server = static_cast<PageServer*>(self);
  const Asset* asset = find_asset(server->assets_, webkit_uri_scheme_request_get_path(request));
  if (asset == nullptr) {
    GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", webkit_uri_scheme_request_get_uri(request)));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // The bytes live as long as the program; the stream only borrows them.
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr));
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(asset->bytes.size())));
  // The C calls below need a terminated string, and this copy provides it until the response is
  // finished.
  const std::string mime(asset->mime_type);
  webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace hourloom
