#include "desktop/platform/web_context.hpp"

#include <webkit2/webkit2.h>

#include <string>

#include "desktop/platform/app_origin.hpp"
#include "desktop/platform/page_assets.hpp"

namespace tarno::desktop::platform {
namespace {

void serve_app_page(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // Only the one host: any other host of the scheme is another origin.
  const auto asset = is_app_url(uri ? uri : "") ? find_page_asset(path ? path : "") : std::nullopt;
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes are static: the stream need not copy them.
  GInputStream* stream = g_memory_input_stream_new_from_data(
      asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
  const std::string type =
      std::string(asset->mime) + (is_text_type(asset->mime) ? "; charset=utf-8" : "");
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

WebKitWebContext* make_context() {
  // Ephemeral: the UI keeps nothing in web storage across runs, and tests
  // leave no files behind.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  const std::string scheme(app_scheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_app_page, nullptr, nullptr);
  // Secure, so sessionStorage and other secure-context features work.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  // One app page, no browsing: small memory caches keep the idle web
  // process small.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

}  // namespace

WebKitWebContext* app_web_context() {
  static WebKitWebContext* const context = make_context();
  return context;
}

}  // namespace tarno::desktop::platform
