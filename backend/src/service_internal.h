#pragma once
// What the endpoint files share: the request context and the JSON helpers.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_error.h"
#include "http_server.h"
#include "service.h"

namespace orvanel::backend {

inline const HttpError kUnauthorized{401, "unauthorized", "Authentication required"};
// How long a load balancer should stay away from a service whose database is out of reach.
inline constexpr const char* kRetryAfterSeconds = "5";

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
// The hash of the request's bearer token; throws kUnauthorized when there is none of a plausible form.
std::string access_hash(const HttpRequest& req);
std::string user_json_name(const User& u);
Json user_json(const User& u);
[[noreturn]] void outcome_error(Outcome outcome);

// What the account endpoints share (api_auth.cpp, api_users.cpp).
inline constexpr size_t kMaxEmail = 254;
inline constexpr size_t kMaxPassword = 4096;
// Refuses the call at once because the password hashing's queue is full.
[[noreturn]] void busy(Service::Call& call);
// Counters are stored under a hash of their bucket: no e-mail address or client address in the table.
std::string bucket_key(const std::string& bucket);
// The bucket of wrong passwords for an account from one client address.
std::string login_failures(std::string_view email, const std::string& ip);
// The body's `publicKey`: the Base64 text of a 32-byte public key.
std::string need_public_key(const Json& body);

}  // namespace orvanel::backend
