#pragma once
// The HTTP service: routing, JSON errors, CORS, the access log, and the endpoints under /api/v1/.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

#include "common/result.h"
#include "common/time.h"
#include "crypto.h"
#include "guess_gate.h"
#include "http_server.h"
#include "oidc.h"
#include "settings.h"
#include "store.h"

namespace orvanel::backend {

class Service {
 public:
  Service(Settings settings, Store& store, Clock clock = system_now);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Binds the listen address of the settings; `port_override` >= 0 replaces its port (0: any free port).
  // Answers the bound port.
  Result<int> bind(int port_override = -1);
  // Serves until `stop`; blocks.
  void run();
  void stop();

  struct Call;
  using Handler = void (Service::*)(Call&);

  // One whole request, as the HTTP layer hands it over (it sets `req.defer`).
  void handle(HttpRequest& req, HttpResponse& res);

 private:
  struct Route;
  struct Later;
  void install();
  const Route* route_for(const HttpRequest& req, std::vector<std::string>& params, bool& path_known) const;
  bool admit(const HttpRequest& head, bool body_follows, bool reserved, HttpResponse& refusal, BodyOwner& owner);
  // Runs `work` with the JSON error answers, the common headers and the access log; answers the call unless
  // `work` deferred it.
  void serve(Call& call, const std::function<void()>& work);
  void refuse(const HttpRequest& req, int status, HttpResponse& res);
  size_t body_limit(std::string_view method, std::string_view target) const;
  void dispatch(Call& call);
  void finish(const std::string& origin, std::map<std::string, std::string>& headers) const;

  // Endpoints.
  void health(Call&);
  void register_account(Call&);
  void login(Call&);
  void refresh(Call&);
  void verify(Call&);
  void logout(Call&);
  void provider_start(Call&);
  void provider_callback(Call&);
  void autocomplete(Call&);
  void public_key(Call&);
  void delete_account(Call&);
  void upload(Call&);
  void mine(Call&);
  void get_section(Call&);
  void share(Call&);
  void shared(Call&);
  void outgoing(Call&);
  void revoke(Call&);
  void decline(Call&);
  void update(Call&);
  void suggest(Call&);
  void suggestions(Call&);
  void accept_suggestion(Call&);
  void dismiss_suggestion(Call&);
  void decide_suggestion(Call& call, bool accept);
  struct LoginAttempt;
  void check_login(Call& call, const std::shared_ptr<LoginAttempt>& attempt);
  void conclude_login(Call& call, const std::shared_ptr<LoginAttempt>& attempt, bool ok);
  void changes(Call&);
  void revert(Call&);
  void activity(Call&);
  void publish_key(Call&);
  void callback_page(Call&);

  // Helpers shared by the endpoints.
  const Principal& require_user(Call& call);
  // Counts a hit against the bucket and refuses the call past the rule; answers the hits in the window.
  int64_t limit(Call& call, const RateLimit& rule, const std::string& bucket);
  // Takes the answer out of the endpoint's hands (see Deferred); the same handle for a call resumed from one.
  std::shared_ptr<Later> defer(Call& call);
  // Runs `work` on the call's connection after `delay`, as a call of its own that answers the request.
  void resume(const std::shared_ptr<Later>& later, std::chrono::milliseconds delay,
              std::function<void(Call&)> work);
  std::string client_address(const HttpRequest& req) const;
  OidcProvider* provider(const std::string& name);
  std::string issue_session(const std::string& user_id, std::string& refresh_token);
  void sign_in_redirect(Call& call, const std::map<std::string, std::string>& query);
  void sweeper();
  void watch_health();

  Settings settings_;
  Store& store_;
  Clock clock_;
  PasswordHasher hasher_;
  GuessGate guesses_;
  std::unique_ptr<HttpServer> server_;
  std::vector<Route> routes_;
  std::map<std::string, std::unique_ptr<OidcProvider>> providers_;
  std::string host_;
  int port_ = 0;
  std::thread sweep_thread_;
  std::mutex sweep_mutex_;
  std::condition_variable sweep_cv_;
  bool stopping_ = false;
  std::thread health_thread_;
  std::atomic<std::chrono::steady_clock::rep> health_written_{0};  // when a write last went through
  // Address groups an account was signed in or registered from since the start: a login from one is not
  // refused as busy before its account is looked up. Forgotten all at once past a bound.
  bool known_client(const std::string& group);
  void remember_client(const std::string& group);
  std::mutex clients_mutex_;
  std::unordered_set<std::string> known_clients_;
};

}  // namespace orvanel::backend
