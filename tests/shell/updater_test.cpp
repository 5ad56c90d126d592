#include "shell/updater.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <future>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <thread>

#include "common/atomic_file.h"
#include "security/base64.h"
#include "shell/updater_commands.h"
#include "test_support/run_tool.h"
#include "test_support/temp_dir.h"

namespace orvanel {
namespace {

struct KeyPair {
  EVP_PKEY* key = nullptr;
  explicit KeyPair(const char* kind = "ED25519") : key(EVP_PKEY_Q_keygen(nullptr, nullptr, kind)) {}
  ~KeyPair() { EVP_PKEY_free(key); }
  std::string public_b64() const {
    unsigned char* der = nullptr;
    const int size = i2d_PUBKEY(key, &der);
    std::string text = base64_encode(ByteView(der, static_cast<size_t>(size)));
    OPENSSL_free(der);
    return text;
  }
  std::string sign(std::string_view data) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char signature[64];
    size_t size = sizeof signature;
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(ctx, signature, &size, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    EVP_MD_CTX_free(ctx);
    return base64_encode(ByteView(signature, size));
  }
};

TEST(ReleaseSignature, FailsClosed) {
  KeyPair signer, stranger, wrong_kind("X25519");
  const std::string data = "new program";
  const std::string good = signer.sign(data);
  EXPECT_TRUE(verify_release_signature(as_bytes(data), good, signer.public_b64()));
  struct Case {
    std::string data, signature, key;
  } refused[] = {
      {"new programme", good, signer.public_b64()},
      {data, good, stranger.public_b64()},
      {data, stranger.sign(data), signer.public_b64()},
      {data, good, ""},
      {data, good, "bm90IGEga2V5"},
      {data, good, wrong_kind.public_b64()},
      {data, "", signer.public_b64()},
      {data, "!!", signer.public_b64()},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(verify_release_signature(as_bytes(c.data), c.signature, c.key)) << c.signature << " " << c.key;
  }
}

// A local release feed over HTTPS with a certificate authority of its own, and a plain http server beside it.
class UpdaterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_ = new TempDir;
    const auto dir = pki_->path().string();
    auto openssl = [](std::vector<std::string> args) {
      args.insert(args.begin(), "openssl");
      ASSERT_EQ(run_tool(args).exit_code, 0) << args[1];
    };
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
             dir + "/ca.key", "-out", dir + "/ca.pem", "-days", "2", "-subj", "/CN=Orvanel test CA"});
    openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", dir + "/server.key",
             "-out", dir + "/server.csr", "-subj", "/CN=127.0.0.1"});
    ASSERT_TRUE(write_file_atomic(pki_->path() / "ext.cnf", std::string_view("subjectAltName=IP:127.0.0.1\n")));
    openssl({"x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/ca.pem", "-CAkey", dir + "/ca.key",
             "-CAcreateserial", "-out", dir + "/server.pem", "-days", "2", "-extfile", dir + "/ext.cnf"});
  }
  static void TearDownTestSuite() { delete pki_; }

  void SetUp() override {
    const auto dir = pki_->path();
    https_ = std::make_unique<httplib::SSLServer>((dir / "server.pem").c_str(), (dir / "server.key").c_str());
    ASSERT_TRUE(https_->is_valid());
    https_->Get("/releases/latest/download/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(manifest_, "application/json");
    });
    https_->Get("/download/orvanel", [this](const httplib::Request&, httplib::Response& res) {
      ++artifact_requests_;
      res.set_content(artifact_, "application/octet-stream");
    });
    https_->Get("/to-http", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://127.0.0.1:" + std::to_string(http_port_) + "/releases/latest/download/latest.json");
    });
    https_->Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    http_.Get("/releases/latest/download/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(manifest_, "application/json");
    });
    https_port_ = https_->bind_to_any_port("127.0.0.1");
    http_port_ = http_.bind_to_any_port("127.0.0.1");
    threads_.emplace_back([this] { https_->listen_after_bind(); });
    threads_.emplace_back([this] { http_.listen_after_bind(); });
    // Bound and listening already: connections wait in the backlog until the loops accept them.

    program_ = tmp_.path() / "bin" / "orvanel";
    std::filesystem::create_directories(program_.parent_path());
    ASSERT_TRUE(write_file_atomic(program_, std::string_view("old program"), 0755));
    config_.endpoint = https("/releases/latest/download/latest.json");
    config_.pubkey = signer_.public_b64();
    config_.current_version = "1.0.0";
    config_.executable = program_;
    config_.ca_file = (dir / "ca.pem").string();
    publish("1.0.1", "new program " + std::string(100000, 'x'));
  }
  void TearDown() override {
    https_->stop();
    http_.stop();
    for (auto& t : threads_) t.join();
  }

  std::string https(std::string_view path) const { return "https://127.0.0.1:" + std::to_string(https_port_) + std::string(path); }
  void publish(std::string version, std::string artifact, std::optional<std::string> url = {},
               std::optional<std::string> signature = {}) {
    artifact_ = std::move(artifact);
    nlohmann::json manifest = {
        {"version", version},
        {"notes", "Fixes"},
        {"pub_date", "2026-12-01T12:00:00Z"},
        {"platforms",
         {{"linux-x86_64", {{"url", url.value_or(https("/download/orvanel"))}, {"signature", signature.value_or(signer_.sign(signed_release_message(version, artifact_)))}}}}}};
    manifest_ = manifest.dump();
  }
  std::string program_text() { return read_file(program_).value_or("<unreadable>"); }
  size_t files_beside_program() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(program_.parent_path()), {}));
  }

  static inline TempDir* pki_ = nullptr;
  TempDir tmp_;
  KeyPair signer_;
  std::unique_ptr<httplib::SSLServer> https_;
  httplib::Server http_;
  int https_port_ = 0, http_port_ = 0;
  std::vector<std::thread> threads_;
  std::string manifest_, artifact_;
  std::atomic<int> artifact_requests_{0};
  std::filesystem::path program_;
  UpdaterConfig config_;
};

TEST_F(UpdaterTest, OffersOnlyANewerVersion) {
  for (const char* version : {"1.0.0", "0.9.9", "1.0.0-rc.1"}) {
    publish(version, "x");
    auto none = UpdaterService(config_).check();
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_TRUE(none->is_null()) << version;
  }
  publish("1.0.1", "x");
  auto offered = UpdaterService(config_).check();
  ASSERT_TRUE(offered) << offered.error().message;
  EXPECT_EQ((*offered)["version"], "1.0.1");
  EXPECT_EQ((*offered)["currentVersion"], "1.0.0");
  EXPECT_TRUE((*offered)["rid"].is_number_unsigned());
}

TEST_F(UpdaterTest, FeedFailuresRejectWithOneLine) {
  struct Case {
    std::string endpoint;
    std::string manifest;  // empty: the published one
    std::string ca_file = "<fixture>";
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(http_port_) + "/releases/latest/download/latest.json", ""},
      {https("/to-http"), ""},
      {https("/missing"), ""},
      {https("/releases/latest/download/latest.json"), "not json"},
      {https("/releases/latest/download/latest.json"), R"({"version":"2.0.0","platforms":{"windows-x86_64":{}}})"},
      {https("/releases/latest/download/latest.json"),
       R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":"http://example.com/orvanel","signature":"AA=="}}})"},
      {https("/releases/latest/download/latest.json"), "", ""},  // the system's authorities do not know ours
      {"", ""},
  };
  const std::string published = manifest_;
  for (const auto& c : cases) {
    UpdaterConfig config = config_;
    config.endpoint = c.endpoint;
    if (c.ca_file != "<fixture>") config.ca_file = c.ca_file;
    manifest_ = c.manifest.empty() ? published : c.manifest;
    auto result = UpdaterService(config).check();
    ASSERT_FALSE(result) << c.endpoint << " " << c.manifest;
    EXPECT_TRUE(result.error().message.starts_with("Update check failed: ")) << result.error().message;
    EXPECT_EQ(result.error().message.find('\n'), std::string::npos);
  }
}

TEST_F(UpdaterTest, VerifiedInstallReplacesTheProgramWithProgressEvents) {
  UpdaterService service(config_);
  auto offered = service.check();
  ASSERT_TRUE(offered && offered->is_object());
  std::vector<nlohmann::json> events;
  DownloadEvents sink{[&](auto length) { events.push_back(started_event(length)); },
                      [&](auto chunk) { events.push_back(progress_event(chunk)); },
                      [&] { events.push_back(finished_event()); }};
  auto installed = service.download_and_install({{"rid", (*offered)["rid"]}}, sink);
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(*installed, program_);
  EXPECT_EQ(program_text(), artifact_);
  struct stat st{};
  ASSERT_EQ(::stat(program_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(files_beside_program(), 1u);

  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), nlohmann::json::parse(R"({"event":"Started","data":{"contentLength":)" +
                                                  std::to_string(artifact_.size()) + "}}"));
  EXPECT_EQ(events.back(), nlohmann::json::parse(R"({"event":"Finished"})"));
  uint64_t total = 0;
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "Progress");
    total += events[i]["data"]["chunkLength"].get<uint64_t>();
  }
  EXPECT_EQ(total, artifact_.size());
}

TEST_F(UpdaterTest, NothingIsReplacedUnlessTheReleaseIsVerified) {
  KeyPair stranger;
  struct Case {
    const char* what;
    std::function<void(UpdaterConfig&)> change;
  } cases[] = {
      {"wrong signature", [&](UpdaterConfig&) { publish("1.0.1", "evil program", {}, stranger.sign("evil program")); }},
      {"signature of other bytes", [&](UpdaterConfig&) { publish("1.0.1", "evil program", {}, signer_.sign("good program")); }},
      {"signature of the bare file",
       [&](UpdaterConfig&) { publish("1.0.1", "new program", {}, signer_.sign("new program")); }},
      {"key mismatch", [&](UpdaterConfig& c) { c.pubkey = stranger.public_b64(); }},
      {"empty key", [&](UpdaterConfig& c) { c.pubkey = ""; }},
      {"too large",
       [&](UpdaterConfig& c) {
         publish("1.0.1", std::string(5000, 'x'));
         c.max_download_bytes = 1000;
       }},
      {"artifact redirected to http", [&](UpdaterConfig&) { publish("1.0.1", "new", https("/to-http")); }},
      {"unwritable folder", [&](UpdaterConfig& c) { c.executable = tmp_.path() / "gone" / "orvanel"; }},
  };
  for (const auto& c : cases) {
    publish("1.0.1", "new program");
    UpdaterConfig config = config_;
    c.change(config);
    UpdaterService service(config);
    auto offered = service.check();
    ASSERT_TRUE(offered && offered->is_object()) << c.what;
    auto installed = service.download_and_install({{"rid", (*offered)["rid"]}}, {});
    ASSERT_FALSE(installed) << c.what;
    EXPECT_TRUE(installed.error().message.starts_with("Update failed: ")) << installed.error().message;
    EXPECT_EQ(program_text(), "old program") << c.what;
    EXPECT_EQ(files_beside_program(), 1u) << c.what;
  }
  EXPECT_FALSE(UpdaterService(config_).download_and_install({{"rid", 99}}, {}));
}

// The README's openssl commands, run as written: a release they signed installs; an old build they signed
// for its own version, offered under a newer one, is refused and replaces nothing.
TEST_F(UpdaterTest, ReleasesSignedWithTheReadmeCommandsInstallOnlyUnderTheirOwnVersion) {
  auto readme = read_file(ORVANEL_SOURCE_DIR "/README.md");
  ASSERT_TRUE(readme);
  const size_t start = readme->find("```sh\nversion=");
  ASSERT_NE(start, std::string::npos) << "the README's signing commands";
  const std::string commands = readme->substr(start + 6, readme->find("```", start + 6) - start - 6);
  const auto sign_with_readme = [&](const std::string& version, const std::string& build) {
    TempDir work;
    EXPECT_TRUE(write_file_atomic(work.path() / "orvanel", std::string_view(build)));
    std::string script = commands;
    script.replace(0, script.find('\n'), "version=" + version);
    EXPECT_EQ(run_tool({"sh", "-ec", "cd \"$1\"\n" + script, "sh", work.path().string()}).exit_code, 0);
    return std::pair(read_file(work.path() / "release-key.b64").value_or(""),
                     read_file(work.path() / "orvanel.sig.b64").value_or(""));
  };

  const auto [old_key, old_signature] = sign_with_readme("1.0.0", "the 1.0.0 build");
  config_.pubkey = old_key;
  publish("1.0.1", "the 1.0.0 build", {}, old_signature);
  UpdaterService downgrade(config_);
  auto offered = downgrade.check();
  ASSERT_TRUE(offered && offered->is_object());
  auto refused = downgrade.download_and_install({{"rid", (*offered)["rid"]}}, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Update failed: the release signature does not match");
  EXPECT_EQ(program_text(), "old program");
  EXPECT_EQ(files_beside_program(), 1u);

  const auto [key, signature] = sign_with_readme("1.0.1", "new program");
  config_.pubkey = key;
  publish("1.0.1", "new program", {}, signature);
  UpdaterService upgrade(config_);
  offered = upgrade.check();
  ASSERT_TRUE(offered && offered->is_object());
  auto installed = upgrade.download_and_install({{"rid", (*offered)["rid"]}}, {});
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(program_text(), "new program");
}

// The page's side of the commands: answers, the channel's events and the end of the program.
TEST_F(UpdaterTest, PageCommandsAnswerOrEndTheProgramAfterAVerifiedInstall) {
  struct Page final : PageConnection {
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, nlohmann::json>> delivered;
    void deliver(std::vector<std::uint64_t> ids, nlohmann::json payload) override {
      std::lock_guard lock(mutex);
      for (auto id : ids) delivered.emplace_back(id, payload);
    }
  };
  auto page = std::make_shared<Page>();
  std::promise<void> ended;
  std::map<std::string, PluginCommand> commands;
  for (auto& [name, body] : updater_commands(std::make_shared<UpdaterService>(config_), [&] { ended.set_value(); })) {
    commands.emplace(name, body);
  }
  const auto call = [&](const std::string& name, nlohmann::json args) {
    auto answer = std::make_shared<std::promise<Result<nlohmann::ordered_json>>>();
    commands.at(name)(PluginCall{std::move(args), [answer](auto result) { answer->set_value(std::move(result)); }, page});
    return answer->get_future();
  };

  auto offered = call("plugin:updater|check", nlohmann::json::object()).get();
  ASSERT_TRUE(offered && offered->is_object());
  const auto rid = (*offered)["rid"];
  auto bad_channel = call("plugin:updater|download_and_install", {{"rid", rid}, {"onEvent", 7}}).get();
  ASSERT_FALSE(bad_channel);
  EXPECT_EQ(bad_channel.error().message, "invalid args `onEvent` for command `download_and_install`: expected a channel");
  auto unknown = call("plugin:updater|download_and_install", {{"rid", 99}, {"onEvent", "__CHANNEL__:5"}}).get();
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Update failed: no update was offered");
  EXPECT_TRUE(page->delivered.empty());

  auto answered = std::make_shared<std::atomic<bool>>(false);
  commands.at("plugin:updater|download_and_install")(
      PluginCall{{{"rid", rid}, {"onEvent", "__CHANNEL__:5"}}, [answered](auto) { *answered = true; }, page});
  ASSERT_EQ(ended.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(program_text(), artifact_);
  EXPECT_FALSE(*answered);
  std::lock_guard lock(page->mutex);
  ASSERT_GE(page->delivered.size(), 3u);
  for (const auto& [id, event] : page->delivered) EXPECT_EQ(id, 5u);
  EXPECT_EQ(page->delivered.front().second["event"], "Started");
  EXPECT_EQ(page->delivered.back().second["event"], "Finished");
}

}  // namespace
}  // namespace orvanel
