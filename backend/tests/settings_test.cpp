// Settings from flags, environment and secret files; the TLS listener.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "backend_fixture.h"
#include "settings.h"

namespace orvanel::backend::testing {
namespace {

// Sets the variable for the life of the object, replacing any value already set, and removes it on
// destruction, so it is gone even when an ASSERT returns early. Only the pointer is kept, so the
// name must outlive the object; the string literals passed here do.
struct EnvVar {
  EnvVar(const char* name, const char* value) : name(name) { setenv(name, value, 1); }
  ~EnvVar() { unsetenv(name); }
  const char* name;
};

// Takes the vector by value and puts a program name in front, because parse_settings reads its
// arguments the way main reads argc and argv.
Result<Settings> parse(std::vector<const char*> args) {
  args.insert(args.begin(), "orvanel-backend");
  return parse_settings(static_cast<int>(args.size()), args.data());
}

TEST(Settings, FlagsOverEnvironmentAndSecretsFromFiles) {
  // The process id keeps this directory apart from that of another run of the tests at the same
  // time.
  auto dir = std::filesystem::temp_directory_path() / ("orvanel-settings-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "secret") << "s3cret\n";
  EnvVar listen("ORVANEL_BACKEND_LISTEN", "http://127.0.0.1:9000");
  EnvVar origins("ORVANEL_BACKEND_CORS_ORIGIN", "https://a.example,https://b.example");
  EnvVar sqlite("ORVANEL_BACKEND_SQLITE", "/from/env.db");

  // Only sqlite is given both ways, and the flag wins over the environment; listen and the origins
  // come from the environment alone. Flags are taken both as separate words and in the name=value
  // form.
  auto s = parse({"--sqlite", "/from/flag.db", "--google-client-id", "cid", "--google-client-secret-file",
                  (dir / "secret").c_str(), "--rate-login-email=5/60", "--public-url", "https://api.example/"});
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->listen, "http://127.0.0.1:9000");
  EXPECT_EQ(s->sqlite_path, "/from/flag.db");
  EXPECT_EQ(s->cors_origins, (std::vector<std::string>{"https://a.example", "https://b.example"}));
  EXPECT_EQ(s->google.client_secret, "s3cret");
  EXPECT_TRUE(s->google.enabled());
  EXPECT_FALSE(s->apple.enabled());
  EXPECT_EQ(s->login_per_email.max_hits, 5);
  EXPECT_EQ(s->public_url, "https://api.example");
  EXPECT_EQ(s->callback_url, "https://api.example/auth/callback");
  std::filesystem::remove_all(dir);
}

TEST(Settings, RefusesWhatItCannotUse) {
  // Each case must be refused: a secret given inline, a thread count that is not a number, a rate
  // without its window, a secret file that does not exist, a flag with no value and a bare word.
  // args[0] names the case that got through.
  for (std::vector<const char*> args : std::vector<std::vector<const char*>>{
           {"--google-client-secret", "inline"},  // secrets never on the command line
           {"--threads", "many"},
           {"--rate-login-email", "5"},
           {"--google-client-secret-file", "/no/such/file"},
           {"--sqlite"},
           {"stray"}}) {
    EXPECT_FALSE(parse(args)) << args[0];
  }
  // With nothing set, the origin list holds only the app's own origin.
  EXPECT_EQ(parse({})->cors_origins, std::vector<std::string>{"orvanel-app://localhost"});
}

TEST(Settings, WaitsKeepTheirBoundsUnlessSetToWholeSeconds) {
  auto defaults = parse({});
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->database_wait, std::chrono::seconds(5));
  EXPECT_EQ(defaults->head_deadline, std::chrono::seconds(10));
  auto set = parse({"--database-wait-seconds", "2", "--head-timeout-seconds=3"});
  ASSERT_TRUE(set) << set.error().message;
  EXPECT_EQ(set->database_wait, std::chrono::seconds(2));
  EXPECT_EQ(set->head_deadline, std::chrono::seconds(3));
  for (const char* flag : {"--database-wait-seconds", "--head-timeout-seconds"}) {
    // Zero and fractional seconds are both refused, for each of the two flags.
    EXPECT_FALSE(parse({flag, "0"})) << flag;
    EXPECT_FALSE(parse({flag, "1.5"})) << flag;
  }
}

// A self-signed certificate for 127.0.0.1, written as PEM files.
void write_self_signed(const std::filesystem::path& cert_file, const std::filesystem::path& key_file) {
  // The certificate is valid from a minute before now to an hour after. Setting the issuer to the
  // subject makes it self-signed, and it is signed with its own key.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_sign(cert, key, EVP_sha256());
  FILE* f = std::fopen(cert_file.c_str(), "w");
  PEM_write_X509(f, cert);
  std::fclose(f);
  f = std::fopen(key_file.c_str(), "w");
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  X509_free(cert);
  EVP_PKEY_free(key);
}

TEST_F(BackendTest, ServesHttpsWithTheConfiguredCertificate) {
  auto dir = std::filesystem::temp_directory_path() / ("orvanel-tls-" + std::to_string(port));
  std::filesystem::create_directories(dir);
  write_self_signed(dir / "cert.pem", dir / "key.pem");
  settings.listen = "https://127.0.0.1:0";
  settings.tls_cert_file = (dir / "cert.pem").string();
  settings.tls_key_file = (dir / "key.pem").string();
  start();
  httplib::SSLClient client("127.0.0.1", port);
  // The client trusts only the certificate just written and verifies the server against it, so the
  // request succeeds only if the listener presents that certificate.
  client.set_ca_cert_path((dir / "cert.pem").c_str());
  client.enable_server_certificate_verification(true);
  auto r = client.Get("/api/v1/health");
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, R"({"status":"ok"})");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvanel::backend::testing
