// Two installations as two processes of the command tool, each with its own data directory and its own
// credential store: what one shares, the other reads.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "test_support/line_process.h"
#include "test_support/run_tool.h"
#include "test_support/temp_dir.h"

namespace orvanel {
namespace {

using json = nlohmann::ordered_json;  // answers keep their members' order

// Drives one child process of the command tool, given its own data directory and the memory
// credential store. Keys and stored secrets therefore live only in that process and are never
// shared with another Installation. Each command goes out as one stdin line (name, space, JSON
// arguments), and one answer line comes back.
class Installation {
 public:
  explicit Installation(const std::filesystem::path& dir)
      : process_({ORVANEL_COMMAND_TOOL, "--data-dir", dir.string(), "--store", "memory"}) {}

  bool started() const { return process_.started(); }

  // The JSON answer of a command that must succeed.
  json ok(const std::string& name, const json& args = json::object()) {
    // The request line uses the tool's stdin format, so an empty object is sent as "{}" rather
    // than omitted.
    std::string line = process_.ask(name + " " + args.dump());
    EXPECT_FALSE(line.starts_with("error: ")) << name << ": " << line;
    // Parsing without exceptions turns a non-JSON line into a discarded value instead of aborting
    // the test; the EXPECT above has already reported it.
    return json::parse(line, nullptr, false);
  }
  // The error text of a command that must fail.
  std::string error(const std::string& name, const json& args = json::object()) {
    std::string line = process_.ask(name + " " + args.dump());
    EXPECT_TRUE(line.starts_with("error: ")) << name << ": " << line;
    // substr(7) drops the seven characters of "error: ". When the command unexpectedly succeeded,
    // the whole line is returned so the caller's comparison shows it.
    return line.starts_with("error: ") ? line.substr(7) : line;
  }

 private:
  LineProcess process_;
};

TEST(CommandTool, ASectionSharedByOneInstallationIsReadByAnother) {
  TempDir home;
  // Both data directories sit under one TempDir, so its destructor removes both, while the two
  // processes keep separate stores and key pairs.
  Installation a(home.path() / "a"), b(home.path() / "b");
  ASSERT_TRUE(a.started() && b.started());
  // Umlauts and an emoji check that multi-byte UTF-8 survives encryption and the JSON round trip
  // unchanged.
  const std::string text = "{\"name\":\"Grüße aus Köln 🎉\"}";

  // Storage encryption needs no key pair, so it already succeeds before initialize_app.
  json section = a.ok("encrypt_section_for_storage", {{"sectionData", text}});
  // The key pair is loaded only by initialize_app, once per process.
  EXPECT_EQ(a.error("encrypt_dek_for_sharing", {{"encryptedDek", section["encrypted_dek"]},
                                                {"dekNonce", section["dek_nonce"]},
                                                {"recipientPublicKey", "AAAA"}}),
            "Private signing key not initialized");
  EXPECT_EQ(b.error("decrypt_shared_section", {{"encryptedData", "x"}, {"nonce", "x"}, {"encryptedDek", "x"},
                                               {"ownerPublicKey", "x"}}),
            "Private signing key not initialized");

  json init_a = a.ok("initialize_app");
  json init_b = b.ok("initialize_app");
  // 44 base64 characters decode to 32 bytes (11 groups of 4 characters, one padding sign).
  ASSERT_EQ(init_a["public_key_b64"].get<std::string>().size(), 44u);
  ASSERT_NE(init_a["public_key_b64"], init_b["public_key_b64"]);
  EXPECT_EQ(init_a["data_dir"], (home.path() / "a").string());
  // A second initialize_app in the same process returns the same public key, so the key pair is
  // reused, not regenerated.
  EXPECT_EQ(a.ok("initialize_app")["public_key_b64"], init_a["public_key_b64"]);
  EXPECT_EQ(a.ok("get_public_key"), init_a["public_key_b64"]);

  json shared = a.ok("encrypt_dek_for_sharing", {{"encryptedDek", section["encrypted_dek"]},
                                                 {"dekNonce", section["dek_nonce"]},
                                                 {"recipientPublicKey", init_b["public_key_b64"]}});
  // 80 base64 characters without padding are 60 bytes of wrapped key.
  ASSERT_EQ(shared["encrypted_dek"].get<std::string>().size(), 80u);
  json read = b.ok("decrypt_shared_section", {{"encryptedData", section["encrypted_data"]},
                                              {"nonce", section["nonce"]},
                                              {"encryptedDek", shared["encrypted_dek"]},
                                              {"ownerPublicKey", init_a["public_key_b64"]}});
  EXPECT_EQ(read["plaintext"], text);

  // B suggests a change under A's data key; A reads it with its own wrapped key.
  json suggestion = b.ok("encrypt_suggestion", {{"suggestionData", "new value"},
                                                {"encryptedDek", shared["encrypted_dek"]},
                                                {"ownerPublicKey", init_a["public_key_b64"]}});
  // The suggestion reuses the wrapped key B received and leaves dek_nonce empty, so the owner must
  // unwrap with its own section key instead.
  EXPECT_EQ(suggestion["encrypted_dek"], shared["encrypted_dek"]);
  EXPECT_EQ(suggestion["dek_nonce"], "");
  std::vector<std::string> keys;
  for (auto it = suggestion.begin(); it != suggestion.end(); ++it) keys.push_back(it.key());
  // ordered_json keeps insertion order, so this pins the order in which the tool writes the
  // answer's members.
  EXPECT_EQ(keys, (std::vector<std::string>{"encrypted_data", "nonce", "encrypted_dek", "dek_nonce"}));
  json opened = a.ok("decrypt_suggestion", {{"encryptedSuggestion", suggestion["encrypted_data"]},
                                            {"nonce", suggestion["nonce"]},
                                            {"encryptedDek", section["encrypted_dek"]},
                                            {"dekNonce", section["dek_nonce"]}});
  EXPECT_EQ(opened["plaintext"], "new value");

  // A third party's key opens nothing.
  EXPECT_TRUE(b.error("decrypt_shared_section", {{"encryptedData", section["encrypted_data"]},
                                                 {"nonce", section["nonce"]},
                                                 {"encryptedDek", shared["encrypted_dek"]},
                                                 {"ownerPublicKey", init_b["public_key_b64"]}})
                  .starts_with("Decryption failed: "));
}

TEST(CommandTool, OneCommandFromTheCommandLine) {
  TempDir home;
  const std::string tool = ORVANEL_COMMAND_TOOL, dir = home.path().string();
  // Single-command mode: an unregistered name is answered by run() before dispatch and gives exit
  // status 1.
  auto unknown = run_tool({tool, "--data-dir", dir, "--store", "memory", "get_user"});
  EXPECT_EQ(unknown.out, "error: Command get_user not found\n");
  EXPECT_EQ(unknown.exit_code, 1);
  auto data_dir = run_tool({tool, "--data-dir", dir, "--store", "memory", "get_data_dir_cmd"});
  // The answer is the directory as a JSON string, quotes included; the tool makes the path
  // absolute, which a temp path already is.
  EXPECT_EQ(data_dir.out, json(dir).dump() + "\n");
  EXPECT_EQ(data_dir.exit_code, 0);
  // An empty object lacks fileId, so argument checking fails before the command runs.
  auto bad = run_tool({tool, "--data-dir", dir, "--store", "memory", "delete_file_cmd", "{}"});
  EXPECT_EQ(bad.out, "error: invalid args `fileId` for command `delete_file_cmd`: command delete_file_cmd missing "
                     "required key fileId\n");
  EXPECT_EQ(bad.exit_code, 1);
}

}  // namespace
}  // namespace orvanel
