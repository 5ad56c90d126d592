/*
 * Runs the pages' HTTP requests in the steps that the plugin:http commands expose. create checks a
 * clientConfig and stores a Request under a new id. send runs the transfer on a worker and answers
 * with the status, headers and final URL. read_body then returns the body as Base64 and drops the
 * request. Every URL, each redirect target included, is parsed once by libcurl's URL API and
 * matched against the UrlScope on those same parts. Redirects are followed by hand, one exchange
 * per hop, so each target is checked, credentials are dropped when the origin changes and the
 * method is rewritten. The request map, the document counter and the waiting times share one
 * mutex.
 */
#include "shell/http_client.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "common/text.h"
#include "security/base64.h"
#include "shell/bridge.h"
#include "shell/curl_easy.h"

namespace orvanel {
namespace {

// The cap on redirects: maxRedirections can lower it but never raise it, since create clamps it
// with min.
constexpr int kMaxRedirects = 10;

struct CurlUrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Gives an empty string when the part is absent or libcurl fails, so a missing port or path
// compares as empty.
std::string url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK || !value) return {};
  std::string text(value);
  curl_free(value);
  return text;
}

// The parts the scope is matched against, from the one parse the transfer will use.
UrlParts parts_of(CURLU* url) {
  UrlParts parts;
  parts.scheme = ascii_lower(url_part(url, CURLUPART_SCHEME));
  parts.host = ascii_lower(url_part(url, CURLUPART_HOST));
  parts.port = url_part(url, CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
  parts.path = url_part(url, CURLUPART_PATH);
  return parts;
}

// Parses `text` and checks it against the scope: only http and https, and only where the scope admits.
Result<CurlUrl> admitted_url(const UrlScope& scope, const std::string& text) {
  CurlUrl url(curl_url());
  if (!url) return fail("out of memory");
  // Text that libcurl cannot parse gets the same refusal as a URL outside the scope.
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return fail(scope_refusal(text));
  const UrlParts parts = parts_of(url.get());
  if ((parts.scheme != "http" && parts.scheme != "https") || !scope.admits(parts)) return fail(scope_refusal(text));
  return url;
}

// Compares lowercased scheme and host and the explicit port, so writing out the default port or
// leaving it out is the same origin.
bool same_origin(CURLU* a, CURLU* b) {
  const UrlParts pa = parts_of(a), pb = parts_of(b);
  return pa.scheme == pb.scheme && pa.host == pb.host && pa.port == pb.port;
}

}  // namespace

struct HttpClient::Request {
  std::string method;
  CurlUrl url;
  std::string url_text;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  long connect_timeout_ms = 0;
  int max_redirects = kMaxRedirects;

  // cancelled is set from any thread and polled by on_progress during the transfer; started lets
  // only the first send run the request.
  std::atomic<bool> cancelled{false};
  std::atomic<bool> started{false};

  // Guarded by the client's mutex: the document that made the request, and since when it waits for the
  // page (made and not sent, or answered and its body not read); unset while the transfer runs.
  std::uint64_t document = 0;
  std::optional<std::chrono::steady_clock::time_point> waiting_since;

  // Filled by the transfer.
  long status = 0;
  std::string status_text;
  std::vector<std::pair<std::string, std::string>> response_headers;
  std::string response_body;
  // Set only after the transfer and all its redirects succeeded; read_body refuses the request
  // until then.
  bool sent = false;
};

namespace {

// Appends every body chunk; returning the full size tells libcurl that the chunk was taken.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

struct HeadState {
  long* status;
  std::string* status_text;
  std::vector<std::pair<std::string, std::string>>* headers;
};

// Trailing CR and LF are removed before the line is read.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* head = static_cast<HeadState*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new response (after 100 Continue, or a redirect): its head replaces the last one.
    head->headers->clear();
    head->status_text->clear();
    const size_t first = line.find(' ');
    const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    // The status text is everything after the second space: "HTTP/1.1 404 Not Found" gives "Not
    // Found", while "HTTP/2 200" leaves it empty.
    if (second != std::string_view::npos) *head->status_text = std::string(line.substr(second + 1));
  } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    // Names are lowercased and leading blanks are dropped from values; a line without a colon,
    // such as the blank line that ends the head, is ignored.
    head->headers->emplace_back(ascii_lower(line.substr(0, colon)), std::string(value));
  }
  return size * count;
}

// A non-zero return makes libcurl abort, so setting cancelled stops a running transfer at its next
// progress callback.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(user)->load() ? 1 : 0;
}

// One exchange on `url`; no redirect is followed here.
Result<void> perform(HttpClient::Request& r, CURLU* url, const std::string& method,
                     const std::optional<std::string>& body, bool strip_authorization, std::string& location) {
  CurlEasy curl = new_curl_transfer("http,https");
  if (!curl) return fail("failed to start the request");
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_CURLU, url);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // An empty encoding list makes libcurl offer every encoding it supports and decode the body it
  // receives.
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  if (r.connect_timeout_ms > 0) curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, r.connect_timeout_ms);

  // HEAD uses NOBODY so that libcurl does not wait for a body; any method other than a plain GET,
  // and a GET with a body, is sent as a custom request.
  if (method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (method != "GET" || body) {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (body) {
    // The explicit size lets a body of zero bytes, or one holding NUL bytes, be sent whole; `body`
    // outlives the perform call below.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }

  std::unique_ptr<curl_slist, SlistDeleter> list;
  // curl_slist_append returns null on failure; ownership moves to the returned head only on
  // success, so a failed append keeps the list already built.
  const auto add = [&list](const std::string& line) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next) {
      list.release();
      list.reset(next);
    }
  };
  for (const auto& [name, value] : r.headers) {
    const std::string key = ascii_lower(name);
    // After a redirect to another origin, the page's Authorization and Cookie headers are left out
    // of every later hop.
    if (strip_authorization && (key == "authorization" || key == "cookie")) continue;
    // Headers that would change what is sent are curl's to write.
    if (key == "content-length" || key == "host" || key == "transfer-encoding") continue;
    // "Name;" is libcurl's form for sending a header with an empty value; "Name:" would remove the
    // header instead.
    add(value.empty() ? name + ";" : name + ": " + value);
  }
  // An empty Expect header keeps libcurl from sending Expect: 100-continue and waiting before it
  // sends the body.
  add("Expect:");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());

  // Cleared before each hop, so only the last response's body is kept; on_header resets the head
  // at each status line.
  r.response_body.clear();
  HeadState head{&r.status, &r.status_text, &r.response_headers};
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.response_body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &head);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &r.cancelled);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  // libcurl writes its detailed message here; if it stays empty, the generic text for the code is
  // used.
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  const CURLcode code = curl_easy_perform(c);
  // Checked before the result code, so an abort that comes from cancellation always reports
  // "Request cancelled".
  if (r.cancelled) return fail("Request cancelled");
  if (code != CURLE_OK) {
    return fail(std::string("error sending request for url (") + r.url_text + "): " +
                (error[0] ? error : curl_easy_strerror(code)));
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  location.clear();
  char* redirect = nullptr;
  // The redirect URL is the Location that libcurl would follow, already resolved against the
  // request URL; it stays empty when there is none.
  if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect) location = redirect;
  return {};
}

// Follows redirects itself, one perform per hop. With max_redirects 2, hops 0 and 1 follow their
// redirects, and a third redirect at hop 2 fails with "too many redirects".
Result<void> transfer(const UrlScope& scope, HttpClient::Request& r) {
  CURLU* url = r.url.get();
  CurlUrl redirected;
  std::string method = r.method;
  std::optional<std::string> body = r.body;
  bool strip_authorization = false;
  for (int hop = 0;; ++hop) {
    std::string location;
    if (auto ok = perform(r, url, method, body, strip_authorization, location); !ok) return ok;
    const bool redirect = r.status == 301 || r.status == 302 || r.status == 303 || r.status == 307 || r.status == 308;
    if (!redirect || location.empty()) break;
    if (hop >= r.max_redirects) return fail("error following redirect for url (" + r.url_text + "): too many redirects");
    // The target is checked like the request itself; out of scope, it is not followed.
    auto next = admitted_url(scope, location);
    if (!next) return std::unexpected(next.error());
    // Compared with the current hop's URL; once set it stays set, even if a later hop returns to
    // the first origin.
    if (!same_origin(url, next->get())) strip_authorization = true;
    // A 303 turns every method except HEAD into GET with no body, and 301 or 302 do so only for
    // POST; 307 and 308 keep both, so a PUT answered by 302 is repeated as PUT.
    if (r.status == 303 ? method != "HEAD" : (method == "POST" && r.status <= 302)) {
      method = "GET";
      body.reset();
    }
    redirected = std::move(*next);
    url = redirected.get();
    // The URL reported to the page is the last Location that was followed.
    r.url_text = location;
  }
  r.sent = true;
  return {};
}

}  // namespace

std::string scope_refusal(std::string_view url) {
  return "url not allowed on the configured scope: " + std::string(url);
}

HttpClient::HttpClient(UrlScope scope, unsigned workers) : scope_(std::move(scope)), workers_(workers) {}

HttpClient::~HttpClient() = default;

Result<std::uint64_t> HttpClient::create(const nlohmann::json& config) {
  if (!config.is_object()) return fail("invalid args `clientConfig`: expected an object");
  const auto url_it = config.find("url");
  if (url_it == config.end() || !url_it->is_string()) return fail("invalid args `clientConfig`: missing field `url`");
  auto request = std::make_shared<Request>();
  request->url_text = url_it->get<std::string>();
  auto url = admitted_url(scope_, request->url_text);
  if (!url) return std::unexpected(url.error());
  request->url = std::move(*url);

  request->method = "GET";
  // The method is uppercased and must be a token of letters, digits, '-' and '_'; a method that is
  // not a string is ignored and GET stays.
  if (const auto m = config.find("method"); m != config.end() && m->is_string()) {
    request->method = m->get<std::string>();
    std::transform(request->method.begin(), request->method.end(), request->method.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const bool token = !request->method.empty() && std::all_of(request->method.begin(), request->method.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    });
    if (!token) return fail("invalid args `clientConfig`: invalid HTTP method");
  }
  if (const auto h = config.find("headers"); h != config.end() && !h->is_null()) {
    if (!h->is_array()) return fail("invalid args `clientConfig`: `headers` must be a list of pairs");
    for (const auto& pair : *h) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        return fail("invalid args `clientConfig`: `headers` must be a list of pairs");
      }
      const std::string& name = pair[0].get_ref<const std::string&>();
      const std::string& value = pair[1].get_ref<const std::string&>();
      // A line break in a header would start a header of the page's choosing.
      if (name.empty() || name.find_first_of(":\r\n ") != std::string::npos ||
          value.find_first_of("\r\n") != std::string::npos) {
        return fail("invalid args `clientConfig`: invalid header " + name);
      }
      request->headers.emplace_back(name, value);
    }
  }
  if (const auto d = config.find("data"); d != config.end() && !d->is_null()) {
    if (!d->is_string()) return fail("invalid args `clientConfig`: `data` must be Base64 text");
    auto bytes = base64_decode(d->get_ref<const std::string&>());
    if (!bytes) return fail("invalid args `clientConfig`: `data`: ", bytes.error());
    request->body = std::string(as_text(*bytes));
  }
  // A timeout or redirect limit that is not an unsigned integer is ignored rather than refused.
  if (const auto t = config.find("connectTimeout"); t != config.end() && t->is_number_unsigned()) {
    request->connect_timeout_ms = static_cast<long>(t->get<std::uint64_t>());
  }
  if (const auto m = config.find("maxRedirections"); m != config.end() && m->is_number_unsigned()) {
    // For example, 50 becomes 10, and 0 makes the first redirect fail.
    request->max_redirects = static_cast<int>(std::min<std::uint64_t>(m->get<std::uint64_t>(), kMaxRedirects));
  }

  std::lock_guard lock(mutex_);
  const std::uint64_t rid = next_rid_++;
  request->document = document_;
  // A new request waits for the page from now on, so forget_unread drops it if it is never sent.
  request->waiting_since = std::chrono::steady_clock::now();
  requests_[rid] = std::move(request);
  return rid;
}

// Hands out the shared pointer, so a request removed from the map stays alive for a worker that
// still holds it.
std::shared_ptr<HttpClient::Request> HttpClient::take(std::uint64_t rid, bool remove) {
  std::lock_guard lock(mutex_);
  const auto it = requests_.find(rid);
  if (it == requests_.end()) return nullptr;
  auto request = it->second;
  if (remove) requests_.erase(it);
  return request;
}

void HttpClient::send(std::uint64_t rid, ReplySink reply) {
  auto request = take(rid, false);
  if (!request) return reply(fail("invalid request id " + std::to_string(rid)));
  // The exchange lets a request run at most once, even when two sends race.
  if (request->started.exchange(true)) return reply(fail("request " + std::to_string(rid) + " was already sent"));
  {
    std::lock_guard lock(mutex_);
    // A running request has no waiting time, so forget_unread never drops it during its transfer.
    request->waiting_since.reset();
  }
  workers_.post([this, rid, request, reply = std::move(reply)] {
    // A request cancelled before the worker reaches it fails without any transfer.
    Result<void> done = request->cancelled ? Result<void>(fail("Request cancelled")) : transfer(scope_, *request);
    if (!done) {
      // A failed request is removed, so a later read_body or cancel on its id reports an invalid
      // id.
      take(rid, true);
      return reply(std::unexpected(done.error()));
    }
    {
      std::lock_guard lock(mutex_);
      // The answered request waits again, now for read_body, and forget_unread drops it after
      // kUnreadLifetime.
      request->waiting_since = std::chrono::steady_clock::now();
    }
    nlohmann::json headers = nlohmann::json::array();
    for (const auto& [name, value] : request->response_headers) headers.push_back({name, value});
    reply(nlohmann::json{{"status", request->status},
                         {"statusText", request->status_text},
                         {"url", request->url_text},
                         {"headers", std::move(headers)},
                         {"rid", rid}});
  });
}

Result<nlohmann::json> HttpClient::read_body(std::uint64_t rid) {
  auto request = take(rid, false);
  // A request that exists but has not finished sending gets the invalid-id error and stays in the
  // map.
  if (!request || !request->sent) return fail("invalid request id " + std::to_string(rid));
  // Removed once its body is taken, so each body can be read only once.
  take(rid, true);
  return nlohmann::json(base64_encode(as_bytes(request->response_body)));
}

Result<void> HttpClient::cancel(std::uint64_t rid) {
  auto request = take(rid, false);
  if (!request) return fail("invalid request id " + std::to_string(rid));
  // Only marks the request: a running transfer stops at its next progress callback, and the
  // pending send answers "Request cancelled".
  request->cancelled = true;
  return {};
}

// Bumping the counter makes every stored request older than the current document, so all of them
// are cancelled and dropped; a worker already holding one still answers its reply.
void HttpClient::new_document() {
  std::lock_guard lock(mutex_);
  ++document_;
  std::erase_if(requests_, [&](const auto& item) {
    const bool old = item.second->document < document_;
    if (old) item.second->cancelled = true;
    return old;
  });
}

// Requests without a waiting time, the ones in transfer, are never dropped here.
void HttpClient::forget_unread(std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex_);
  std::erase_if(requests_, [&](const auto& item) {
    const auto& since = item.second->waiting_since;
    return since && now - *since >= kUnreadLifetime;
  });
}

void HttpClient::install(Bridge& bridge) {
  const auto rid_of = [](const nlohmann::json& args) -> Result<std::uint64_t> {
    const auto it = args.find("rid");
    if (it == args.end() || !it->is_number_unsigned()) return fail("invalid args `rid`: expected a request id");
    return it->get<std::uint64_t>();
  };
  bridge.add_command("plugin:http|fetch", [this](PluginCall call) {
    const auto it = call.args.find("clientConfig");
    // A missing clientConfig is passed as null, which create refuses as not an object.
    auto rid = create(it == call.args.end() ? nlohmann::json() : *it);
    call.reply(rid ? Result<nlohmann::json>(nlohmann::json(*rid)) : std::unexpected(rid.error()));
  });
  bridge.add_command("plugin:http|fetch_send", [this, rid_of](PluginCall call) {
    auto rid = rid_of(call.args);
    if (!rid) return call.reply(std::unexpected(rid.error()));
    // send answers later from a worker, so the reply sink is handed over instead of being called
    // here.
    send(*rid, call.reply);
  });
  bridge.add_command("plugin:http|fetch_read_body", [this, rid_of](PluginCall call) {
    auto rid = rid_of(call.args);
    if (!rid) return call.reply(std::unexpected(rid.error()));
    call.reply(read_body(*rid));
  });
  bridge.add_command("plugin:http|fetch_cancel", [this, rid_of](PluginCall call) {
    auto rid = rid_of(call.args);
    if (!rid) return call.reply(std::unexpected(rid.error()));
    auto done = cancel(*rid);
    call.reply(done ? Result<nlohmann::json>(nlohmann::json(nullptr)) : std::unexpected(done.error()));
  });
}

}  // namespace orvanel
