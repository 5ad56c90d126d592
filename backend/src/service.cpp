/*
 * The HTTP front of the backend keeps a table of method and path patterns tied to member handlers,
 * matches each request's path segments against it, and runs the handler inside serve. serve turns
 * thrown HttpError, StorageLimitReached, DbError and other exceptions into JSON error answers,
 * then adds the no-store, nosniff and CORS headers. Before a body is read, admit checks that the
 * route exists and that non-open routes carry a valid session, while body_limit sets how many
 * bytes that body may have. A deferred call keeps a copy of its request head in a Later, so resume
 * can run more work and answer afterwards. bind builds the server and starts the sweeper and
 * health threads; stop sets stopping_, which ends the sweeper after one last flush.
 */
#include "service.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "clock.h"
#include "listen_address.h"
#include "request_reading.h"
#include "service_internal.h"

namespace orvanel::backend {
namespace {

// Sent only in preflight answers to an allowed origin, together with kAllowHeaders.
constexpr const char* kAllowMethods = "GET, POST, DELETE";
constexpr const char* kAllowHeaders = "Content-Type, Authorization, x-native-client, x-refresh-token";

// Every endpoint but those that carry section content takes small bodies only.
constexpr size_t kSmallBodyBytes = 64 * 1024;
// Used for refusals at 503 and for a DbError marked unavailable, so both answers read alike.
constexpr const char* kUnavailableMessage = "The service is temporarily unavailable. Please try again shortly.";
// Rate counters are written to the database this often, and expired rows swept every so many writes.
constexpr auto kCounterFlushInterval = std::chrono::seconds(2);
// With flushes every 2 s, a sweep runs on every 30th round, about once a minute; round 0 sweeps at
// once on start.
constexpr int64_t kSweepEveryFlushes = 30;
// Descriptors kept back beyond the database's: the listening socket, logs, requests to sign-in providers.
constexpr size_t kSpareDescriptors = 64;
// Logins that may wait for one account's turn; beyond them the worst ranked is refused at once.
constexpr size_t kWaitingGuessesPerAccount = 4;

// Route patterns and request paths are split by the same helper, so their segments line up index
// by index.
std::vector<std::string> split_path(std::string_view path) { return split_on(path, '/'); }

// The access log never holds a query string, a body, a token or the address of a public-key look-up.
std::string loggable_path(const HttpRequest& req) {
  // The raw path is used, so the query string never reaches this text.
  std::string p(raw_path(req));
  const std::string key_prefix = "/api/v1/users/public-key/";
  // For example, a look-up for some address under this prefix is logged as the prefix followed by
  // an ellipsis, so the email never reaches the log.
  if (p.rfind(key_prefix, 0) == 0) return key_prefix + "…";
  // Long paths are cut to 200 bytes plus an ellipsis, which bounds each log line.
  if (p.size() > 200) p = p.substr(0, 200) + "…";
  // Control bytes become '?', so a path cannot break one log line into several.
  for (char& c : p)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return p;
}

// Texts for refusals the HTTP layer makes before any handler runs; 401 reuses the handlers' own
// unauthorized text.
std::string default_message(int status) {
  switch (status) {
    case 400: return "Bad request";
    case 401: return kUnauthorized.message;
    case 404: return "Not found";
    case 405: return "Method not allowed";
    case 413: return "Request body is too large";
    case 414: return "Request URI is too long";
    case 415: return "Content-Encoding is not supported";
    case 431: return "Request headers are too large";
    case 500: return "Internal server error";
    case 503: return kUnavailableMessage;
    default: return "Request failed";
  }
}

// Paired with default_message by status; any status not listed gets the generic code "error".
std::string default_code(int status) {
  switch (status) {
    case 400: return "bad_request";
    case 401: return kUnauthorized.code;
    case 404: return "not_found";
    case 405: return "method_not_allowed";
    case 413: return "payload_too_large";
    case 414: return "uri_too_long";
    case 415: return "unsupported_encoding";
    case 431: return "headers_too_large";
    case 500: return "internal_error";
    case 503: return "unavailable";
    default: return "error";
  }
}

}  // namespace

// ---- helpers shared with the endpoint files ----

Json json_error(const std::string& code, const std::string& message, const Json& details) {
  Json body = {{"error", code}, {"message", message}};
  // With null details the body has only the error and message keys.
  if (!details.is_null()) body["details"] = details;
  return body;
}

void send_json(Service::Call& call, int status, const Json& body) {
  // Compact output; the replace handler swaps invalid UTF-8 for a replacement character instead of
  // throwing while the body is written.
  send_json_text(call, status, body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void send_json_text(Service::Call& call, int status, std::string body) {
  call.res.status = status;
  call.res.set_content(std::move(body), "application/json");
}

// Serializes straight into `out` with the library's own escaping, under the same replace rule as
// send_json.
JsonWriter::JsonWriter(std::string& out)
    : out_(out), serializer_(nlohmann::detail::output_adapter<char>(out), ' ', Json::error_handler_t::replace) {}

JsonWriter& JsonWriter::string(std::string_view value) {
  // scratch_ is reused as a string value, so every call escapes with the library's rules without
  // building a new Json; get_ref throws if scratch_ does not hold a string.
  scratch_.get_ref<std::string&>().assign(value);
  serializer_.dump(scratch_, false, false, 0);
  return *this;
}

JsonWriter& JsonWriter::number(int64_t value) {
  char digits[24];
  // 24 bytes hold any int64_t: at most 19 digits plus a sign. For example, -42 appends "-42".
  out_.append(digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
  return *this;
}

std::string user_json_name(const User& u) { return full_name(u.first_name, u.last_name); }

Json user_json(const User& u) {
  return {{"id", u.id}, {"email", u.email}, {"firstName", u.first_name}, {"lastName", u.last_name}};
}

// Every outcome ends in a throw, ok included, which falls to the default 400, so callers pass only
// a failed outcome.
void outcome_error(Outcome outcome) {
  switch (outcome) {
    case Outcome::not_found: throw HttpError{404, "not_found", "Section not found"};
    case Outcome::forbidden: throw HttpError{403, "forbidden", "You do not have permission to do this"};
    case Outcome::conflict:
      throw HttpError{409, "conflict", "Later changes by another editor must be reverted first"};
    default: throw HttpError{400, "invalid_request", "Invalid request"};
  }
}

// ---- the service ----

Service::Service(Settings settings, Store& store, Clock clock)
    : settings_(std::move(settings)), store_(store), clock_(std::move(clock)), hasher_(settings_.hashing),
      guesses_(kWaitingGuessesPerAccount) {
  // The account storage bound reaches the section store once, here, before any request is served.
  store_.sections.limit_storage(settings_.max_account_bytes);
  // Only enabled providers get an entry; p->name is both the providers_ key and the path segment
  // of the callback address.
  for (ProviderSettings* p : {&settings_.google, &settings_.apple}) {
    if (!p->enabled()) continue;
    std::string redirect = settings_.public_url + "/api/v1/auth/" + p->name + "/callback";
    providers_[p->name] = std::make_unique<OidcProvider>(*p, redirect, clock_);
  }
  install();
}

Service::~Service() {
  stop();
  hasher_.stop();   // before the server: finished hashes hand their calls back to it
  guesses_.drop_waiting();  // so do the logins waiting for their account's turn
  server_.reset();  // waits for requests still running, which use the members below
  // stop() has already set stopping_, so the sweeper's wait returns and it ends after its last
  // flush; both threads outlive the server.
  if (sweep_thread_.joinable()) sweep_thread_.join();
  if (health_thread_.joinable()) health_thread_.join();
}

void Service::install() {
  // route_for takes the first match in this order, so "mine" and "shared" come before
  // "/api/v1/sections/:id" and are never read as section ids.
  const std::vector<std::tuple<const char*, const char*, Handler>> table = {
      {"GET", "/api/v1/health", &Service::health},
      {"POST", "/api/v1/auth/register", &Service::register_account},
      {"POST", "/api/v1/auth/login", &Service::login},
      {"POST", "/api/v1/auth/refresh", &Service::refresh},
      {"GET", "/api/v1/auth/verify", &Service::verify},
      {"POST", "/api/v1/auth/logout", &Service::logout},
      {"GET", "/api/v1/auth/:provider", &Service::provider_start},
      {"GET", "/api/v1/auth/:provider/callback", &Service::provider_callback},
      {"POST", "/api/v1/auth/:provider/callback", &Service::provider_callback},
      {"GET", "/api/v1/users/autocomplete", &Service::autocomplete},
      {"GET", "/api/v1/users/public-key/:email", &Service::public_key},
      {"POST", "/api/v1/users/public-key", &Service::publish_key},
      {"DELETE", "/api/v1/users/account", &Service::delete_account},
      {"GET", "/api/v1/sections/mine", &Service::mine},
      {"GET", "/api/v1/sections/shared", &Service::shared},
      {"GET", "/api/v1/sections/shares/outgoing", &Service::outgoing},
      {"POST", "/api/v1/sections/upload", &Service::upload},
      {"POST", "/api/v1/sections/share", &Service::share},
      {"POST", "/api/v1/sections/shares/:share/revoke", &Service::revoke},
      {"POST", "/api/v1/sections/shares/:share/decline", &Service::decline},
      {"GET", "/api/v1/sections/:id", &Service::get_section},
      {"POST", "/api/v1/sections/:id/update", &Service::update},
      {"POST", "/api/v1/sections/:id/suggest", &Service::suggest},
      {"GET", "/api/v1/sections/:id/suggestions", &Service::suggestions},
      {"POST", "/api/v1/suggestions/:id/accept", &Service::accept_suggestion},
      {"POST", "/api/v1/suggestions/:id/dismiss", &Service::dismiss_suggestion},
      {"GET", "/api/v1/sections/:id/changes", &Service::changes},
      {"POST", "/api/v1/sections/:id/revert/:editor", &Service::revert},
      {"GET", "/api/v1/activity", &Service::activity},
      {"GET", "/auth/callback", &Service::callback_page},
  };
  // Each pattern is split once here; route_for then compares segments with no further parsing.
  for (const auto& [method, path, handler] : table) routes_.push_back(Route{method, split_path(path), handler});
}

void Service::finish(const std::string& origin, std::map<std::string, std::string>& headers) const {
  headers["Cache-Control"] = "no-store";
  headers["X-Content-Type-Options"] = "nosniff";
  // Without an Origin header, no CORS headers are added at all.
  if (!origin.empty()) {
    // Vary is set for any Origin, allowed or not, so a cache keeps answers for different origins
    // apart.
    headers["Vary"] = "Origin";
    for (const std::string& allowed : settings_.cors_origins) {
      // Only an exact match from the configured list is echoed back, never a pattern or a
      // wildcard.
      if (origin == allowed) {
        headers["Access-Control-Allow-Origin"] = allowed;
        headers["Access-Control-Allow-Credentials"] = "true";
      }
    }
  }
}

void Service::dispatch(Call& call) {
  const HttpRequest& req = call.req;
  std::string origin = req.get_header_value("Origin");

  // Preflights are answered before routing: 403 for a listed-out origin, 204 with the CORS headers
  // for an allowed one, and a bare 204 when there is no Origin.
  if (req.method == "OPTIONS") {
    bool allowed = false;
    for (const std::string& o : settings_.cors_origins) allowed = allowed || (!origin.empty() && origin == o);
    if (!origin.empty() && !allowed) {
      send_json(call, 403, json_error("origin_not_allowed", "Origin not allowed"));
    } else {
      call.res.status = 204;
      if (allowed) {
        call.res.set_header("Access-Control-Allow-Methods", kAllowMethods);
        call.res.set_header("Access-Control-Allow-Headers", kAllowHeaders);
        call.res.set_header("Access-Control-Max-Age", "600");
      }
    }
    return;
  }

  bool path_known = false;
  const Route* route = route_for(req, call.params, path_known);
  if (route) {
    // Decoded parameters can carry a NUL, for example from "%00"; every handler is spared such
    // text.
    for (const std::string& param : call.params)
      if (param.find('\0') != std::string::npos) throw kNulInText;
    return (this->*route->handler)(call);
  }
  // 405 when some route's path matched but none with this method; 404 when no route's path
  // matched.
  if (path_known) throw HttpError{405, "method_not_allowed", "Method not allowed"};
  throw HttpError{404, "not_found", "Not found"};
}

const Service::Route* Service::route_for(const HttpRequest& req, std::vector<std::string>& params,
                                         bool& path_known) const {
  std::vector<std::string> segments = split_path(raw_path(req));
  // The callback page's folder is served below its own path.
  bool page = segments.size() >= 2 && segments[0] == "auth" && segments[1] == "callback";
  for (const Route& route : routes_) {
    bool prefix_route = page && route.handler == &Service::callback_page;
    // For the prefix route the length check is skipped and the loop below compares only the
    // route's own 2 segments.
    if (!prefix_route && route.segments.size() != segments.size()) continue;
    params.clear();
    bool match = true;
    for (size_t i = 0; i < route.segments.size() && match; ++i) {
      // A segment starting with ':' captures the decoded request segment; captures are kept in the
      // pattern's order.
      if (route.segments[i][0] == ':') params.push_back(percent_decode(segments[i], false));
      else match = route.segments[i] == segments[i];
    }
    if (!match) continue;
    path_known = true;
    // HEAD is served by the GET route of the same path.
    bool method_ok = route.method == req.method || (route.method == "GET" && req.method == "HEAD");
    if (method_ok) return &route;
  }
  // Clears the captures of the last partial match, so a failed lookup leaves no parameters.
  params.clear();
  return nullptr;
}

// Before a body is read: its route must exist, and a route for signed-in users must carry a valid token, so
// that strangers cannot make the service hold bodies. A connection that came in on the reserve is kept for the
// health check and signed-in requests.
bool Service::admit(const HttpRequest& head, bool body_follows, bool reserved, HttpResponse& refusal,
                    BodyOwner& owner) {
  // Preflights, and bodiless requests on ordinary connections, pass without checks; their handlers
  // do their own.
  if (head.method == "OPTIONS" || (!body_follows && !reserved)) return true;
  owner.address = address_group(client_address(head));
  // The routes anyone may call; every other one needs a signed-in user.
  static const Handler kOpen[] = {&Service::health,         &Service::register_account,  &Service::login,
                                  &Service::refresh,        &Service::logout,            &Service::provider_start,
                                  &Service::provider_callback, &Service::public_key,
                                  &Service::callback_page};
  std::vector<std::string> params;
  bool path_known = false;
  const Route* route = route_for(head, params, path_known);
  int status = 0;
  if (!route) {
    status = path_known ? 405 : 404;
  } else if (std::ranges::find(kOpen, route->handler) == std::end(kOpen)) {
    bool signed_in = false;
    try {
      auto principal = store_.sessions.authenticate(access_hash(head));
      signed_in = principal.has_value();
      // From here on the body is counted against the signed-in user rather than only their address
      // group.
      if (principal) owner = BodyOwner{false, owner.address, principal->user.id};
    } catch (const HttpError&) {
    } catch (const DbError& e) {
      std::fprintf(stderr, "orvanel-backend: %s %s failed: %s\n", head.method.c_str(), loggable_path(head).c_str(),
                   e.what());
      // A database failure during the check is refused with 503, not 401, so a valid user is not
      // told to sign in again.
      status = 503;
    }
    // On a reserve connection a failed sign-in gets 503 instead of 401.
    if (!signed_in && status == 0) status = reserved ? 503 : 401;
  } else if (reserved && route->handler != &Service::health) {
    status = 503;
  }
  if (status == 0) return true;
  refuse(head, status, refusal);
  return false;
}

size_t Service::body_limit(std::string_view method, std::string_view target) const {
  // The query string is dropped before matching, and "*" matches any one segment.
  std::vector<std::string> segments = split_path(target.substr(0, target.find('?')));
  auto is = [&](std::initializer_list<std::string_view> path) {
    if (segments.size() != path.size()) return false;
    size_t i = 0;
    for (std::string_view part : path) {
      if (part != "*" && segments[i] != part) return false;
      ++i;
    }
    return true;
  };
  bool content = method == "POST" && (is({"api", "v1", "sections", "upload"}) || is({"api", "v1", "sections", "share"}) ||
                                      is({"api", "v1", "sections", "*", "update"}) ||
                                      is({"api", "v1", "sections", "*", "suggest"}));
  // For example, POST "/api/v1/sections/abc/update?x=1" may send max_body_bytes; any other request
  // is held to the smaller of that and 64 KiB.
  return content ? settings_.max_body_bytes : std::min(settings_.max_body_bytes, kSmallBodyBytes);
}

void Service::handle(HttpRequest& req, HttpResponse& res) {
  Call call{req, res, {}, client_address(req), std::nullopt, nullptr, nullptr};
  serve(call, [&] { dispatch(call); });
}

void Service::serve(Call& call, const std::function<void()>& work) {
  const HttpRequest& req = call.req;
  HttpResponse& res = call.res;
  // Stays true when work threw, so a deferred call that failed is still answered now.
  bool failed = true;
  try {
    work();
    failed = false;
  } catch (const HttpError& e) {
    send_json(call, e.status, json_error(e.code, e.message, e.details));
  } catch (const StorageLimitReached&) {
    send_json(call, 413, json_error("storage_limit", "Storage limit reached"));
  } catch (const DbError& e) {
    std::fprintf(stderr, "orvanel-backend: %s %s failed: %s\n", req.method.c_str(), loggable_path(req).c_str(),
                 e.what());
    if (e.missing) {
      // What the request names went away while it ran (an account deleted at the same time).
      send_json(call, 404, json_error("not_found", "Not found"));
    } else if (e.unavailable) {
      // Headers the handler had set are dropped, so the 503 carries only Retry-After and the
      // headers added below.
      res.headers.clear();
      res.set_header("Retry-After", kRetryAfterSeconds);
      send_json(call, 503, json_error("unavailable", kUnavailableMessage));
    } else {
      send_json(call, 500, json_error("internal_error", "Internal server error"));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvanel-backend: %s %s failed: %s\n", req.method.c_str(), loggable_path(req).c_str(),
                 e.what());
    send_json(call, 500, json_error("internal_error", "Internal server error"));
  }
  // A deferred call that did not fail is answered by its own later work; headers and logging
  // happen at that answer.
  if (call.later && !failed) return;  // answered when its work ends
  std::map<std::string, std::string> extra;
  finish(req.get_header_value("Origin"), extra);
  for (auto& [k, v] : extra) res.set_header(k, v);
  if (settings_.access_log)
    std::fprintf(stderr, "%s %s %s %d\n", req.peer.c_str(), req.method.c_str(), loggable_path(req).c_str(), res.status);
  // A failed deferred call is answered now through its Later, since the request itself has already
  // been handed off.
  if (call.later) call.later->reply->answer(std::move(res));
}

std::shared_ptr<Service::Later> Service::defer(Call& call) {
  // Repeated calls return the same Later; a resumed call reuses the one it was resumed with rather
  // than deferring again.
  if (call.later) return call.later;
  if (call.resumed) return call.later = call.resumed;
  if (!call.req.defer) throw std::logic_error("this request cannot be deferred");
  // Only the method, target, headers and peer are copied into the head; the resumed Call reads
  // this copy, never a body.
  HttpRequest head;
  head.method = call.req.method;
  head.target = call.req.target;
  head.headers = call.req.headers;
  head.peer = call.req.peer;
  call.later = std::make_shared<Later>(Later{call.req.defer(), std::move(head), call.ip});
  return call.later;
}

void Service::resume(const std::shared_ptr<Later>& later, std::chrono::milliseconds delay,
                     std::function<void(Call&)> work) {
  // After `delay` the work runs in a fresh Call whose resumed field is `later`, under the same
  // error handling as any request.
  later->reply->run_after(delay, [this, later, work = std::move(work)] {
    HttpResponse res;
    Call call{later->head, res, {}, later->ip, std::nullopt, nullptr, later};
    serve(call, [&] { work(call); });
    // If the work did not defer again, this Call's response is the answer; otherwise serve or a
    // later resume answers it.
    if (!call.later) later->reply->answer(std::move(res));
  });
}

// Answers the HTTP layer gives on its own (malformed request, body too large, encoding refused) have the same
// JSON form and headers as ours.
void Service::refuse(const HttpRequest& req, int status, HttpResponse& res) {
  res.status = status;
  res.set_content(json_error(default_code(status), default_message(status)).dump(), "application/json");
  // The HTTP layer refuses with 503 when bodies or connections reach their bound, and Retry-After
  // tells the client when to retry.
  if (status == 503) res.set_header("Retry-After", kRetryAfterSeconds);  // bodies or connections at their bound
  std::map<std::string, std::string> extra;
  finish(req.get_header_value("Origin"), extra);
  for (auto& [k, v] : extra) res.set_header(k, v);
  if (settings_.access_log)
    std::fprintf(stderr, "%s %s %s %d\n", req.peer.c_str(), req.method.c_str(), loggable_path(req).c_str(), status);
}

Result<int> Service::bind(int port_override) {
  auto addr = parse_listen(settings_.listen);
  if (!addr) return std::unexpected(addr.error());
  // A negative override keeps the configured port.
  if (port_override >= 0) addr->port = port_override;
  if (addr->tls && (settings_.tls_cert_file.empty() || settings_.tls_key_file.empty()))
    return fail("an https listen address needs --tls-cert and --tls-key");
  HttpOptions options;
  // A setting of 0 threads still gets one.
  options.threads = std::max<size_t>(settings_.threads, 1);
  options.max_connections_per_address = settings_.max_connections_per_address;
  options.exempt_peers = settings_.trusted_proxies;
  options.keep_alive_seconds = settings_.keep_alive_seconds;
  options.head_deadline = settings_.head_deadline;
  options.body_limit = [this](std::string_view method, std::string_view target) { return body_limit(method, target); };
  options.admit = [this](const HttpRequest& head, bool body_follows, bool reserved, HttpResponse& refusal,
                         BodyOwner& owner) { return admit(head, body_follows, reserved, refusal, owner); };
  // The signed-in part of the bound holds at least one whole body.
  options.max_body_bytes_total = std::max(settings_.max_body_bytes_total, 2 * settings_.max_body_bytes);
  options.max_connections = settings_.max_connections;
  // A database connection may hold several files (SQLite: the database, its log and shared memory).
  options.spare_descriptors = 3 * settings_.db_pool + kSpareDescriptors;
  options.reserve_connections = settings_.reserve_connections;
  server_ = std::make_unique<HttpServer>(
      std::move(options), [this](HttpRequest& req, HttpResponse& res) { handle(req, res); },
      [this](const HttpRequest& req, int status, HttpResponse& res) { refuse(req, status, res); });
  auto port = server_->bind(addr->host, addr->port, addr->tls ? settings_.tls_cert_file : "",
                            addr->tls ? settings_.tls_key_file : "");
  // On a failed bind no thread is started, so the destructor has nothing to join.
  if (!port) return port;
  host_ = addr->host;
  port_ = *port;
  sweep_thread_ = std::thread([this] { sweeper(); });
  // The health stamp is written before its watcher starts, so the watcher starts from now.
  health_written_ = std::chrono::steady_clock::now().time_since_epoch().count();
  health_thread_ = std::thread([this] { watch_health(); });
  return port_;
}

void Service::run() {
  if (server_) server_->run();
}

void Service::stop() {
  {
    // stopping_ is set under the sweeper's mutex, so the sweeper cannot miss the wake-up between
    // its check and its wait.
    std::lock_guard lock(sweep_mutex_);
    stopping_ = true;
  }
  sweep_cv_.notify_all();
  if (server_) server_->stop();
}

void Service::sweeper() {
  // The widest window among these limits, in clock units, is what sweep is given.
  int64_t longest = 0;
  for (const RateLimit& r : {settings_.login_per_email, settings_.login_per_address, settings_.register_per_address,
                             settings_.public_key_per_address, settings_.search_per_user,
                             settings_.guesses_per_account})
    longest = std::max(longest, r.window_seconds * kSecond);
  auto flush = [this] {
    try {
      store_.sessions.flush_counters();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "orvanel-backend: writing the rate counters failed: %s\n", e.what());
    }
  };
  std::unique_lock lock(sweep_mutex_);
  for (int64_t round = 0; !stopping_; ++round) {
    // The lock is released during database work, so stop() is never held up by a flush or a sweep.
    lock.unlock();
    flush();
    if (round % kSweepEveryFlushes == 0) {
      try {
        store_.sessions.sweep(longest);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "orvanel-backend: clean-up failed: %s\n", e.what());
      }
    }
    lock.lock();
    sweep_cv_.wait_for(lock, kCounterFlushInterval, [this] { return stopping_; });
  }
  lock.unlock();
  // A last flush after stopping writes the counts taken since the last round.
  flush();
}

// The socket peer; X-Forwarded-For only when the peer is a configured proxy, read from the right so that a
// client cannot put a false address in front.
std::string Service::client_address(const HttpRequest& req) const {
  auto trusted = [&](std::string_view a) {
    for (const std::string& p : settings_.trusted_proxies)
      if (a == p) return true;
    return false;
  };
  std::string peer = req.peer;
  // Forwarded addresses are read only when the socket peer is a listed proxy; otherwise the peer
  // is the address.
  if (!trusted(peer) || !req.has_header("X-Forwarded-For")) return peer;
  std::vector<std::string> hops;
  // Repeated headers and comma lists are joined in order, and blank entries are skipped.
  for (size_t i = 0, n = req.get_header_value_count("X-Forwarded-For"); i < n; ++i) {
    for (std::string hop : split_on(req.get_header_value("X-Forwarded-For", i), ',')) {
      hop.erase(0, hop.find_first_not_of(" \t"));
      hop.erase(hop.find_last_not_of(" \t") + 1);
      if (!hop.empty()) hops.push_back(hop);
    }
  }
  for (auto it = hops.rbegin(); it != hops.rend(); ++it)
    if (!trusted(*it)) return it->size() <= 64 ? *it : peer;
  return peer;
}

}  // namespace orvanel::backend
