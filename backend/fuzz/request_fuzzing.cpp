// Whole requests as a client may send them, against the service over a SQLite store with two live accounts, a
// section and a share: every request gets an answer of the JSON form, and none is an internal error.
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "crypto.h"
#include "fuzz_check.h"
#include "fuzzing.h"
#include "service.h"
#include "settings.h"
#include "store.h"

namespace orvanel::backend::fuzzing {
namespace {

// A deferred answer waited for on this thread; its work runs at once, whatever its delay.
class WaitedAnswer final : public Deferred {
 public:
  void run_after(std::chrono::milliseconds, std::function<void()> work) override { work(); }
  void answer(HttpResponse response) override {
    std::lock_guard lock(mutex_);
    if (answered_) return;
    response_ = std::move(response);
    answered_ = true;
    done_.notify_all();
  }
  HttpResponse wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return answered_; });
    return std::move(response_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool answered_ = false;
  HttpResponse response_;
};

HttpResponse exchange(Service& service, HttpRequest request) {
  auto later = std::make_shared<WaitedAnswer>();
  bool deferred = false;
  request.defer = [&]() -> std::shared_ptr<Deferred> {
    deferred = true;
    return later;
  };
  request.peer = "127.0.0.1";
  HttpResponse response;
  service.handle(request, response);
  return deferred ? later->wait() : response;
}

nlohmann::json call(Service& service, const std::string& method, const std::string& target, const nlohmann::json& body,
                    const std::string& token = "") {
  HttpRequest r{method, target, body.dump(), {{"Content-Type", "application/json"}}, "", nullptr};
  if (!token.empty()) r.headers.emplace_back("Authorization", "Bearer " + token);
  return nlohmann::json::parse(exchange(service, std::move(r)).body, nullptr, false);
}

struct World {
  World() {
    init_crypto();
    dir = std::filesystem::temp_directory_path() / ("orvanel-fuzz-" + random_token(9));
    db = open_sqlite((dir / "backend.db").string(), 4);
    migrate(*db);
    store = std::make_unique<Store>(*db, system_now);
    Settings s;
    s.hashing = {1, 8 * 1024, 2, 64};
    s.access_log = false;
    for (RateLimit* r : {&s.login_per_email, &s.login_per_address, &s.register_per_address, &s.public_key_per_address,
                         &s.search_per_user, &s.guesses_per_account})
      *r = {1'000'000'000, 60};
    service = std::make_unique<Service>(s, *store);
    std::string key(44, 'A');
    key.back() = '=';
    for (const char* who : {"a", "b"}) {
      std::string email = std::string(who) + "@example.com";
      call(*service, "POST", "/api/v1/auth/register",
           {{"email", email}, {"password", "fuzzing password"}, {"publicKey", key}, {"firstName", who},
            {"lastName", "F"}});
      tokens.push_back(
          call(*service, "POST", "/api/v1/auth/login", {{"email", email}, {"password", "fuzzing password"}})
              .value("accessToken", ""));
    }
    section = call(*service, "POST", "/api/v1/sections/upload",
                   {{"sectionName", "assets"},
                    {"encryptedData", "AAAAAAAAAAAAAAAAAAAAAA=="},
                    {"nonce", "AAAAAAAAAAAAAAAA"}},
                   tokens[0])
                  .value("sectionId", "");
    call(*service, "POST", "/api/v1/sections/share",
         {{"recipientEmail", "b@example.com"}, {"sectionIds", {section}}, {"role", "editor"},
          {"encryptedDeksForRecipient", {{{"sectionId", section}, {"encryptedDek", std::string(80, 'A')}}}}},
         tokens[0]);
    auto outgoing = exchange(*service, {"GET", "/api/v1/sections/shares/outgoing", "",
                                        {{"Authorization", "Bearer " + tokens[0]}}, "", nullptr});
    auto list = nlohmann::json::parse(outgoing.body, nullptr, false);
    if (list.is_object() && !list["recipients"].empty())
      share = list["recipients"][0]["shares"][0].value("shareId", "");
    FUZZ_CHECK(!tokens[0].empty() && !tokens[1].empty() && !section.empty() && !share.empty());
  }
  ~World() {
    service.reset();
    store.reset();
    db.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  std::filesystem::path dir;
  std::unique_ptr<Database> db;
  std::unique_ptr<Store> store;
  std::unique_ptr<Service> service;
  std::vector<std::string> tokens;
  std::string section, share;
};

void replace_all(std::string& text, std::string_view name, const std::string& value) {
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
    text.replace(at, name.size(), value);
}

// "METHOD TARGET\nName: value\n...\n\nbody"
HttpRequest parse(std::string text) {
  HttpRequest r;
  size_t line_end = text.find('\n');
  std::string first = text.substr(0, line_end);
  size_t space = first.find(' ');
  r.method = first.substr(0, space);
  r.target = space == std::string::npos ? "/" : first.substr(space + 1);
  size_t at = line_end == std::string::npos ? text.size() : line_end + 1;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty()) break;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t value = line.find_first_not_of(' ', colon + 1);
    r.headers.emplace_back(line.substr(0, colon), value == std::string::npos ? "" : line.substr(value));
  }
  if (at < text.size()) r.body = text.substr(at);
  return r;
}

}  // namespace

void service_request(const uint8_t* data, size_t size) {
  static World world;
  std::string text(orvanel::fuzz::as_text(data, size));
  replace_all(text, "@TOKEN_A", world.tokens[0]);
  replace_all(text, "@TOKEN_B", world.tokens[1]);
  replace_all(text, "@SECTION", world.section);
  replace_all(text, "@SHARE", world.share);
  HttpResponse answer = exchange(*world.service, parse(std::move(text)));
  FUZZ_CHECK(answer.status >= 200 && answer.status < 600);
  FUZZ_CHECK(answer.status != 500);
  if (answer.get_header_value("Content-Type") == "application/json")
    FUZZ_CHECK(!nlohmann::json::parse(answer.body, nullptr, false).is_discarded());
}

}  // namespace orvanel::backend::fuzzing
