// The asset scheme: ledgerloom://localhost/<path> answered from the embedded table.
#include <libsoup/soup.h>

#include "webview/gtk/core.hpp"
#include "webview/gtk/raii.hpp"

namespace ll::webview {
namespace {

using gtk::GCharPtr;
using gtk::GObjectPtr;

// Finishes the request with a "not found" error, whatever the cause. The error stays ours after
// the call and is freed here; on_request returns straight after, since a request is finished once.
void fail(WebKitURISchemeRequest* request, const std::string& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const Core& core = *static_cast<Core*>(data);
  const char* raw = webkit_uri_scheme_request_get_path(request);
  // A missing path is looked up as an empty one. "/a%20b.js" becomes "/a b.js", while a broken
  // escape such as "%zz" gives null and fails the request.
  GCharPtr decoded(g_uri_unescape_string(raw != nullptr ? raw : "", nullptr));
  if (!decoded) return fail(request, "Bad request path");
  const Asset* asset = find_asset(core.config.assets, decoded.get());
  if (asset == nullptr) return fail(request, std::string("Not found: ") + decoded.get());
  // Decoded per request: the page is small, and nothing stays unpacked in memory.
  auto body = decode_asset(*asset);
  if (!body) return fail(request, body.error());

  // Taken before the move below, which leaves the body without its content.
  const auto size = static_cast<gint64>(body->size());
  // The decoded text moves to the heap and backs the GBytes without another copy. The free
  // function deletes it when the last reference to the bytes goes, which may be long after this
  // function returns.
  auto* owned = new std::string(std::move(*body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer s) { delete static_cast<std::string*>(s); }, owned);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  // The stream holds its own reference, so ours can go.
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  const std::string type(content_type_for(asset->path));
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  // With no policy configured the header is left out rather than sent empty.
  if (!core.config.content_security_policy.empty())
    soup_message_headers_append(headers, "Content-Security-Policy",
                                core.config.content_security_policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes them
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

// The context keeps the plain pointer to `core` for later requests, so `core` must outlive it.
// Registration has to come before the first page load, as in Core::create_windows.
void register_asset_scheme(Core& core) {
  webkit_web_context_register_uri_scheme(core.web_context, "ledgerloom", on_request, &core,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(core.web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "ledgerloom");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ledgerloom");
}

}  // namespace ll::webview
