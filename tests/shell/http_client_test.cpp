#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "context/application_context.h"
#include "security/base64.h"
#include "shell/http_client.h"
#include "shell/loopback_server.h"

namespace orvanel {
namespace {

using nlohmann::json;

// The pages' scope, plus any port of localhost so that the tests' servers on free ports are in scope.
UrlScope test_scope() {
  UrlScope scope = build_context(kLocalBackend, {}).value().http_scope;
  scope.allow.push_back(parse_url_pattern("http://localhost:*/*").value());
  return scope;
}

Result<json> send_and_wait(HttpClient& client, std::uint64_t rid) {
  auto promise = std::make_shared<std::promise<Result<json>>>();
  auto future = promise->get_future();
  client.send(rid, [promise](Result<json> r) { promise->set_value(std::move(r)); });
  if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return fail("no answer");
  return future.get();
}

Result<json> fetch(HttpClient& client, const json& config) {
  auto rid = client.create(config);
  if (!rid) return std::unexpected(rid.error());
  return send_and_wait(client, *rid);
}

std::string body_of(HttpClient& client, const json& head) {
  auto body = client.read_body(head["rid"].get<std::uint64_t>());
  return std::string(as_text(base64_decode(body.value().get<std::string>()).value()));
}

size_t threads_of_this_process() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}));
}

TEST(HttpClient, UrlsOutsideTheScopeAreRefusedBeforeAnythingIsSentOrAnyWorkerStarts) {
  LoopbackServer listener([](const std::string&) { return LoopbackServer::response(200, "OK", "x"); });
  const size_t threads = threads_of_this_process();
  HttpClient client(build_context(kLocalBackend, {}).value().http_scope);
  const std::string port = std::to_string(listener.port());
  for (const std::string& url : std::vector<std::string>{
       "http://127.0.0.1:" + port + "/", "http://localhost:4001@127.0.0.1:" + port + "/",
        "http://localhost:" + port + "/", "ftp://localhost:4001/", "file:///etc/passwd", "http://[::1]:4001/",
        "not a url"}) {
    auto rid = client.create(json{{"url", url}, {"method", "GET"}});
    ASSERT_FALSE(rid) << url;
    EXPECT_EQ(rid.error().message, "url not allowed on the configured scope: " + url);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(listener.connections(), 0);
  // The local development backend and every HTTPS URL are in scope (nothing is sent by create).
  EXPECT_TRUE(client.create(json{{"url", "http://localhost:4001/api/v1/auth/verify"}}));
  EXPECT_TRUE(client.create(json{{"url", "https://api.example.com:8443/x"}}));
  EXPECT_EQ(threads_of_this_process(), threads);
}

TEST(HttpClient, RequestReachesTheServerAndTheAnswerComesBack) {
  LoopbackServer server([](const std::string&) {
    return LoopbackServer::response(201, "Created", "{\"id\":1}", {"Content-Type: application/json", "X-Thing: a b"});
  });
  HttpClient client(test_scope());
  const std::string url = "http://localhost:" + std::to_string(server.port()) + "/api/v1/x?q=%20a";
  auto head = fetch(client, json{{"url", url},
                                 {"method", "post"},
                                 {"headers", json::array({json::array({"Authorization", "Bearer t"}),
                                                          json::array({"content-type", "application/json"})})},
                                 {"data", base64_encode(as_bytes("{\"a\":1}"))}});
  ASSERT_TRUE(head) << head.error().message;
  EXPECT_EQ((*head)["status"], 201);
  EXPECT_EQ((*head)["statusText"], "Created");
  EXPECT_EQ((*head)["url"], url);
  EXPECT_NE((*head)["headers"].dump().find(R"(["x-thing","a b"])"), std::string::npos);
  EXPECT_EQ(body_of(client, *head), "{\"id\":1}");

  const std::string request = server.requests().at(0);
  EXPECT_TRUE(request.starts_with("POST /api/v1/x?q=%20a HTTP/1.1\r\n")) << request;
  EXPECT_NE(request.find("Authorization: Bearer t\r\n"), std::string::npos);
  EXPECT_TRUE(request.ends_with("\r\n\r\n{\"a\":1}")) << request;
  // The body is read once.
  EXPECT_FALSE(client.read_body((*head)["rid"].get<std::uint64_t>()));
}

TEST(HttpClient, RedirectsAreFollowedOnlyInsideTheScope) {
  LoopbackServer outside([](const std::string&) { return LoopbackServer::response(200, "OK", "outside"); });
  LoopbackServer other_port([](const std::string&) { return LoopbackServer::response(200, "OK", "other port"); });
  const std::string out_url = "http://127.0.0.1:" + std::to_string(outside.port()) + "/steal";
  const std::string other_url = "http://localhost:" + std::to_string(other_port.port()) + "/landing";
  LoopbackServer server([&](const std::string& request) -> std::optional<std::string> {
    if (request.starts_with("POST /see-other ")) return LoopbackServer::response(303, "See Other", "", {"Location: /final"});
    if (request.starts_with("GET /final ")) return LoopbackServer::response(200, "OK", "final");
    if (request.starts_with("GET /out ")) return LoopbackServer::response(302, "Found", "", {"Location: " + out_url});
    if (request.starts_with("GET /cross ")) return LoopbackServer::response(307, "Temporary", "", {"Location: " + other_url});
    return LoopbackServer::response(404, "Not Found", "");
  });
  HttpClient client(test_scope());
  const std::string base = "http://localhost:" + std::to_string(server.port());

  auto followed = fetch(client, json{{"url", base + "/see-other"}, {"method", "POST"}, {"data", base64_encode(as_bytes("x"))}});
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ((*followed)["status"], 200);
  EXPECT_EQ((*followed)["url"], base + "/final");
  EXPECT_EQ(body_of(client, *followed), "final");

  auto refused = fetch(client, json{{"url", base + "/out"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "url not allowed on the configured scope: " + out_url);
  EXPECT_EQ(outside.connections(), 0);

  // Another origin inside the scope: followed, without the credentials meant for the first one.
  auto crossed = fetch(client, json{{"url", base + "/cross"},
                                    {"headers", json::array({json::array({"Authorization", "Bearer secret"})})}});
  ASSERT_TRUE(crossed) << crossed.error().message;
  EXPECT_EQ(body_of(client, *crossed), "other port");
  EXPECT_EQ(other_port.requests().at(0).find("Authorization"), std::string::npos);
  EXPECT_NE(server.requests().back().find("Authorization: Bearer secret"), std::string::npos);
}

TEST(HttpClient, CancelEndsATransferThatHangs) {
  LoopbackServer silent([](const std::string&) -> std::optional<std::string> { return std::nullopt; });
  HttpClient client(test_scope());
  auto rid = client.create(json{{"url", "http://localhost:" + std::to_string(silent.port()) + "/"}});
  ASSERT_TRUE(rid);
  auto promise = std::make_shared<std::promise<Result<json>>>();
  auto answer = promise->get_future();
  client.send(*rid, [promise](Result<json> r) { promise->set_value(std::move(r)); });
  while (silent.connections() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(client.cancel(*rid));
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto result = answer.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Request cancelled");

  // Cancelled before it is sent: it never starts.
  auto early = client.create(json{{"url", "http://localhost:" + std::to_string(silent.port()) + "/"}});
  ASSERT_TRUE(client.cancel(*early));
  auto late = send_and_wait(client, *early);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, "Request cancelled");
  EXPECT_EQ(silent.connections(), 1);
}

TEST(HttpClient, UnreadAnswersAreFreedWithTheirDocumentOrAfterTheirLifetime) {
  LoopbackServer server([](const std::string& request) -> std::optional<std::string> {
    if (request.starts_with("GET /hang ")) return std::nullopt;
    return LoopbackServer::response(200, "OK", std::string(1 << 20, 'x'));
  });
  HttpClient client(test_scope());
  const std::string base = "http://localhost:" + std::to_string(server.port());
  const auto rid_of = [](const Result<json>& head) { return (*head)["rid"].get<std::uint64_t>(); };

  // A new document: the old one's answer, its unsent request and its transfer in progress all go.
  auto unread = fetch(client, json{{"url", base + "/big"}});
  ASSERT_TRUE(unread) << unread.error().message;
  auto unsent = client.create(json{{"url", base + "/big"}});
  ASSERT_TRUE(unsent);
  auto hanging = client.create(json{{"url", base + "/hang"}});
  auto promise = std::make_shared<std::promise<Result<json>>>();
  auto cut = promise->get_future();
  client.send(*hanging, [promise](Result<json> r) { promise->set_value(std::move(r)); });
  while (server.connections() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  client.new_document();
  EXPECT_FALSE(client.read_body(rid_of(unread)));
  EXPECT_FALSE(send_and_wait(client, *unsent));
  ASSERT_EQ(cut.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(cut.get().error().message, "Request cancelled");

  // The new document's requests are its own.
  auto fresh = fetch(client, json{{"url", base + "/big"}});
  ASSERT_TRUE(fresh);
  EXPECT_EQ(body_of(client, *fresh).size(), 1u << 20);

  // Unread for its lifetime: freed; a moment less: kept.
  auto kept = fetch(client, json{{"url", base + "/big"}});
  auto dropped = fetch(client, json{{"url", base + "/big"}});
  const auto now = std::chrono::steady_clock::now();
  client.forget_unread(now + HttpClient::kUnreadLifetime - std::chrono::seconds(5));
  EXPECT_TRUE(client.read_body(rid_of(kept)));
  client.forget_unread(now + HttpClient::kUnreadLifetime);
  EXPECT_FALSE(client.read_body(rid_of(dropped)));
}

TEST(HttpClient, MalformedRequestsAreRefused) {
  HttpClient client(test_scope());
  const std::string url = "http://localhost:4001/";
  const std::vector<json> bad{
      json::array(),
      json{{"method", "GET"}},
      json{{"url", url}, {"method", "GE T"}},
      json{{"url", url}, {"headers", json::array({json::array({"X-A", "1\r\nX-Injected: 1"})})}},
      json{{"url", url}, {"headers", json::array({json::array({"X A", "1"})})}},
      json{{"url", url}, {"headers", json{{"X-A", "1"}}}},
      json{{"url", url}, {"data", "not base64!"}},
  };
  for (const json& config : bad) EXPECT_FALSE(client.create(config)) << config.dump();
  EXPECT_FALSE(client.cancel(999));
  EXPECT_FALSE(client.read_body(999));
}

}  // namespace
}  // namespace orvanel
