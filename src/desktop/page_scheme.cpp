/*
 * Serves the page's own URL scheme from files held in memory. registerPageScheme sets the scheme's
 * security flags on the web context and installs onPageRequest, which WebKit then calls for
 * requests on that scheme. The handler looks the path up and finishes the request either with a
 * not-found error or with a 200 response read from the file's bytes. Registration has to come
 * before the first load of a page URL.
 */
#include "desktop/shell_parts.h"
#include "page/page_files.h"

#include <string>

namespace cv::desktop {
namespace {

void onPageRequest(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const page::File* file = page::find(path ? path : "/");
  if (!file) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page file %s", path);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes are static, so the stream borrows them.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(file->body.data(), gssize(file->body.size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, gint64(file->body.size()));
  // WebKit takes the bare media type here; the page files are UTF-8, its default.
  std::string mime(file->mime.substr(0, file->mime.find(';')));
  // A type without ';' stays whole, because find returns npos; "text/html; charset=utf-8" becomes
  // "text/html".
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

} // namespace

void registerPageScheme(WebKitWebContext* context) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
  webkit_web_context_register_uri_scheme(context, kPageScheme, onPageRequest, nullptr, nullptr);
}

} // namespace cv::desktop
