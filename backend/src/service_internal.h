#pragma once
// What the endpoint files share: the request context and the JSON helpers.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_server.h"
#include "service.h"

namespace orvanel::backend {

using Json = nlohmann::json;

// An answer other than success, thrown by an endpoint and written as {"error", "message", "details"?}.
struct HttpError {
  int status;
  std::string code, message;
  Json details = nullptr;
};

inline const HttpError kUnauthorized{401, "unauthorized", "Authentication required"};
inline const HttpError kNulInText{400, "invalid_request", "Text must not contain NUL characters"};

struct Service::Call {
  const HttpRequest& req;
  HttpResponse& res;
  std::vector<std::string> params;  // the route's placeholders, percent-decoded
  std::string ip;
  std::optional<Principal> principal;
  std::shared_ptr<Later> later;    // set once the call is deferred
  std::shared_ptr<Later> resumed;  // the deferred call this one continues
};

// What a deferred call keeps of its request: the head (for the answer's headers and the access log) and the
// client address, not the body.
struct Service::Later {
  std::shared_ptr<Deferred> reply;
  HttpRequest head;
  std::string ip;
};

struct Service::Route {
  std::string method;
  std::vector<std::string> segments;  // ":" marks a placeholder
  Handler handler;
};

void send_json(Service::Call& call, int status, const Json& body);
// Sends JSON text already written, as by JsonWriter.
void send_json_text(Service::Call& call, int status, std::string body);

// Writes JSON text straight into a string, for an answer too frequent to build as a tree first: a tree costs
// several allocations a member, and they made up a fifth of the service's work on a listing. Strings are
// escaped by the library's own serializer, as send_json escapes them.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out);
  // Punctuation and member names, given as JSON text.
  JsonWriter& raw(std::string_view json) {
    out_.append(json);
    return *this;
  }
  JsonWriter& string(std::string_view value);
  JsonWriter& number(int64_t value);

 private:
  std::string& out_;
  Json scratch_ = std::string();  // holds each string while it is written, reusing its buffer
  nlohmann::detail::serializer<Json> serializer_;
};
Json json_error(const std::string& code, const std::string& message, const Json& details = nullptr);
// The body as a JSON object; an empty body counts as {} where `empty_ok`.
Json body_object(const Service::Call& call, bool empty_ok = false);
std::string need_text(const Json& body, const char* name, size_t max_chars, bool allow_empty = false);
std::optional<std::string> optional_text(const Json& body, const char* name, size_t max_chars);
// Counts code points of UTF-8 text.
size_t char_count(std::string_view text);
// Like need_text, for a name or label: control characters (U+0000-U+001F, U+007F) are refused.
std::string need_line(const Json& body, const char* name, size_t max_chars, bool allow_empty = false);
std::string query_value(const Service::Call& call, const std::string& name);
// The first request header of that name (any case); empty when absent.
std::string header_value(const Service::Call& call, std::string_view name);
// The hash of the request's bearer token; throws kUnauthorized when there is none of a plausible form.
std::string access_hash(const Service::Call& call);
std::string percent_decode(std::string_view text, bool plus_is_space);
// Splits at `separator`, leaving out empty parts.
std::vector<std::string> split_on(std::string_view text, char separator);
// Parses "a=1&b=2" (a query or a form body).
std::multimap<std::string, std::string> parse_form(std::string_view text);
std::string user_json_name(const User& u);
Json user_json(const User& u);
[[noreturn]] void outcome_error(Outcome outcome);

}  // namespace orvanel::backend
