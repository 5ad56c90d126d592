#include "shell/upload_request.h"

#include <charconv>
#include <string>

namespace orvanel {
namespace {

struct ObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
using Request = std::shared_ptr<WebKitURISchemeRequest>;
using Stream = std::shared_ptr<GInputStream>;

std::string header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? value : "";
}

std::string unescaped(const std::string& text) {
  char* plain = g_uri_unescape_string(text.c_str(), nullptr);
  std::string out = plain ? plain : "";
  g_free(plain);
  return out;
}

// The body read in pieces, blocking the worker that reads it.
ByteSource body_source(Stream body) {
  return [body](std::span<uint8_t> into) -> Result<size_t> {
    if (!body) return size_t{0};
    GError* error = nullptr;
    const gssize n = g_input_stream_read(body.get(), into.data(), into.size(), nullptr, &error);
    if (n < 0) {
      std::string text = "failed to read the upload: ";
      text += error ? error->message : "unknown error";
      g_clear_error(&error);
      return fail(text);
    }
    return static_cast<size_t>(n);
  };
}

void finish(WebKitURISchemeRequest* request, const std::string& envelope, std::string_view page_origin) {
  GBytes* bytes = g_bytes_new(envelope.data(), envelope.size());
  std::unique_ptr<GInputStream, ObjectUnref> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  std::unique_ptr<WebKitURISchemeResponse, ObjectUnref> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(envelope.size())));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "application/json");
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(page_origin).c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

bool is_upload_request(WebKitURISchemeRequest* request, std::string_view page_origin) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  return method && std::string_view(method) == "POST" && uri.starts_with(page_origin) &&
         uri.substr(page_origin.size()) == kUploadPath;
}

void serve_upload(WebKitURISchemeRequest* request, const Bridge& bridge, std::shared_ptr<PageConnection> page,
                  std::string_view page_origin, std::function<void(std::function<void()>)> on_main) {
  const Request held(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), ObjectUnref());
  const Stream body(webkit_uri_scheme_request_get_http_body(request), ObjectUnref());

  ByteProgress taken;
  const std::string progress = header(request, "Orvanel-Progress");
  std::uint64_t callback = 0;
  const auto [end, ec] = std::from_chars(progress.data(), progress.data() + progress.size(), callback);
  if (page && !progress.empty() && ec == std::errc() && end == progress.data() + progress.size()) {
    taken = [page, callback](uint64_t bytes) { page->deliver({callback}, nlohmann::json(bytes)); };
  }
  bridge.handle_upload(unescaped(header(request, "Orvanel-Call")), body_source(body), std::move(taken),
                       [held, on_main, origin = std::string(page_origin)](std::string envelope) {
                         on_main([held, origin, envelope = std::move(envelope)] {
                           finish(held.get(), envelope, origin);
                         });
                       });
}

}  // namespace orvanel
