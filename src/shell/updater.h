#pragma once
// Self-update: the release feed over HTTPS, semantic-version order, the Ed25519 signature of the release
// over its version and the downloaded bytes, and the replacement of the program file. Nothing downloaded is made the
// program before its signature has been checked against the configured key.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/bytes.h"
#include "common/result.h"
#include "common/version.h"

namespace orvanel {

struct UpdaterConfig {
  std::string endpoint;         // the feed's manifest, https only
  std::string pubkey;           // Base64 of the DER SubjectPublicKeyInfo of the release-signing Ed25519 key
  std::string current_version;  // the running program's version
  std::string platform = "linux-x86_64";
  std::filesystem::path executable;  // the program file to replace; empty: the running program's file
  std::string ca_file;               // trusted authorities instead of the system's (test builds only)
  std::uint64_t max_manifest_bytes = 1 << 20;
  std::uint64_t max_download_bytes = std::uint64_t{512} << 20;
};

struct Release {
  std::string version;
  std::string notes;
  std::string date;
  std::string url;        // https
  std::string signature;  // Base64 of the 64-byte Ed25519 signature of signed_release_message()
};

// The manifest's release for `platform`. Error: what is missing or malformed.
Result<Release> parse_manifest(std::string_view json_text, std::string_view platform);

// Fetches the feed. nullopt when its version is not newer than the running one.
Result<std::optional<Release>> check_for_update(const UpdaterConfig& config);

// What a release's signature covers: the offered version text, one NUL byte, the file's bytes. The version
// is signed so that the feed, which is not, cannot offer an older signed build as a newer one.
std::string signed_release_message(std::string_view version, std::string_view file);

// Fails closed: an empty or unreadable key, a key of another kind, or a bad signature are all errors.
Result<void> verify_release_signature(ByteView message, std::string_view signature_b64, std::string_view pubkey_b64);

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk_length)> progress;
  std::function<void()> finished;
};

// Downloads into a temporary file in the program's folder (0755, fsynced), verifies its signature for the
// offered version, then renames it over the program file. Any failure removes the temporary file and leaves the program as it was.
// Returns the replaced path; the caller then ends the program.
Result<std::filesystem::path> install_update(const UpdaterConfig& config, const Release& release,
                                             const DownloadEvents& events);

// The updater's commands as the pages call them: check answers null or {rid, version, currentVersion, date,
// body}; download_and_install takes that rid.
class UpdaterService {
 public:
  explicit UpdaterService(UpdaterConfig config);

  Result<nlohmann::ordered_json> check();
  // Errors: unknown rid, then those of install_update. On success the program must end (exit 0).
  Result<std::filesystem::path> download_and_install(const nlohmann::json& args, const DownloadEvents& events);

 private:
  UpdaterConfig config_;
  std::mutex mutex_;
  std::map<std::uint64_t, Release> pending_;
  std::uint64_t next_rid_ = 1;
};

// One progress event in the form the pages' channel gets it.
nlohmann::json started_event(std::optional<std::uint64_t> content_length);
nlohmann::json progress_event(std::uint64_t chunk_length);
nlohmann::json finished_event();

}  // namespace orvanel
