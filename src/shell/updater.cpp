/*
 * Checks an https release feed, downloads the offered program file and replaces the running one
 * only after its signature checks out. check_for_update fetches and parses the manifest and keeps
 * a release only if its version is newer. install_update streams the body into a temporary file
 * beside the program, reads those bytes back and verifies an Ed25519 signature over the version, a
 * NUL and the file. Only then does AtomicFileWriter's commit swap the file in. UpdaterService ties
 * the two calls together: check stores each offered release under a new rid, and
 * download_and_install installs only a release found under such a rid, reporting Started, Progress
 * and Finished through DownloadEvents.
 */
#include "shell/updater.h"

#include <cstdio>
#include <memory>
#include <span>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "common/atomic_file.h"
#include "common/text.h"
#include "common/uuid.h"
#include "platform/program_file.h"
#include "security/base64.h"
#include "shell/curl_easy.h"

namespace orvanel {
namespace {

constexpr std::string_view kCheckFailed = "Update check failed: ";
constexpr std::string_view kUpdateFailed = "Update failed: ";

// A transfer over https only (also after redirects), with the caller's sink for the body.
struct Transfer {
  // The CURL* argument is null when libcurl calls in through write_body; fetch's wrapper passes
  // its own handle to the caller's sink.
  std::function<bool(std::string_view chunk, CURL* curl)> sink;  // false aborts
  char error[CURL_ERROR_SIZE] = {};
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  // Returning 0 instead of the chunk length makes libcurl abort the transfer with a write error.
  return transfer->sink(std::string_view(data, length), nullptr) ? length : 0;
}

Result<long> fetch(const UpdaterConfig& config, const std::string& url, std::uint64_t max_bytes, Transfer& transfer) {
  if (!is_https_url(url)) return fail("not an https URL: " + url);
  CurlEasy curl = new_curl_transfer("https");
  if (!curl) return fail("the HTTP client could not be initialised");
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // A stalled transfer (under one byte a second for a minute) ends instead of hanging the prompt.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  // This option rejects a response whose announced length is already too large; the byte count in
  // the sink also catches bodies that announce nothing or more than they said.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
  curl_easy_setopt(c, CURLOPT_USERAGENT, ("Orvanel/" + config.current_version).c_str());
  if (!config.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, config.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, transfer.error);
  std::uint64_t received = 0;
  bool too_large = false;
  // The caller's sink is moved out and called from a wrapper that counts bytes and drops bodies of
  // non-200 responses. The wrapper captures this function's locals, so it is only usable while
  // fetch runs.
  auto sink = std::move(transfer.sink);
  transfer.sink = [&](std::string_view chunk, CURL*) {
    received += chunk.size();
    if (received > max_bytes) {
      too_large = true;
      return false;
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // Only the final 200 response's body reaches the caller; a 404 page is consumed here and then
    // rejected by the status check after the transfer.
    if (status != 200) return true;  // an error page: read and dropped
    return sink(chunk, c);
  };
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  const CURLcode code = curl_easy_perform(c);
  // This is tested before the curl code, because an abort from the wrapper surfaces as a write
  // error and would otherwise hide the size reason.
  if (too_large || code == CURLE_FILESIZE_EXCEEDED) return fail("larger than " + std::to_string(max_bytes) + " bytes");
  if (code != CURLE_OK) {
    // libcurl's error buffer is more specific than the generic text for the code, so it is used
    // when it was filled.
    return fail(transfer.error[0] != '\0' ? std::string(transfer.error) : std::string(curl_easy_strerror(code)));
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return fail("HTTP status " + std::to_string(status));
  return status;
}

// The content length that the final response announced, if any.
std::optional<std::uint64_t> content_length(CURL* curl) {
  // libcurl reports -1 when the response announced no length, which becomes nullopt.
  curl_off_t length = -1;
  if (curl != nullptr && curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
      length >= 0) {
    return static_cast<std::uint64_t>(length);
  }
  return std::nullopt;
}

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

Result<std::filesystem::path> program_file(const UpdaterConfig& config) {
  // A configured executable path takes the place of looking up the running program's file.
  if (!config.executable.empty()) return config.executable;
  return platform::running_program_file();
}

}  // namespace

Result<Release> parse_manifest(std::string_view json_text, std::string_view platform) {
  // Parsing with exceptions off yields a discarded value on bad JSON instead of throwing.
  const auto manifest = nlohmann::json::parse(json_text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) return fail("the release manifest is not a JSON object");
  // A key counts only if it is present and holds a string; numbers or null under the same key are
  // treated as missing.
  const auto text = [&](const nlohmann::json& object, const char* key) -> std::optional<std::string> {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  Release release;
  auto version = text(manifest, "version");
  if (!version) return fail("the release manifest has no version");
  release.version = *version;
  // Notes and pub_date are optional and default to empty; check() later turns an empty date into
  // null.
  release.notes = text(manifest, "notes").value_or("");
  release.date = text(manifest, "pub_date").value_or("");
  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) return fail("the release manifest has no platforms");
  // Only the entry for the given platform is read; other platforms are neither required nor
  // validated.
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object()) {
    return fail("the release manifest has no release for " + std::string(platform));
  }
  auto url = text(*entry, "url");
  auto signature = text(*entry, "signature");
  if (!url || !signature) return fail("the release for " + std::string(platform) + " lacks its url or signature");
  if (!is_https_url(*url)) return fail("the release URL is not https: " + *url);
  release.url = *url;
  release.signature = *signature;
  return release;
}

namespace {

Result<std::unique_ptr<EVP_PKEY, PkeyDeleter>> load_release_key(std::string_view pubkey_b64) {
  if (pubkey_b64.empty()) return fail("no release-signing key is configured");
  auto der = base64_decode(pubkey_b64);
  if (!der) return fail("the release-signing key is not Base64: ", der.error());
  const unsigned char* cursor = der->data();
  // d2i_PUBKEY reads a DER SubjectPublicKeyInfo and advances the cursor. The cursor must land
  // exactly at the end, so trailing bytes after a valid key are refused, as is any key type other
  // than Ed25519.
  std::unique_ptr<EVP_PKEY, PkeyDeleter> key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der->size())));
  if (!key || cursor != der->data() + der->size() || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) {
    return fail("the release-signing key is not an Ed25519 public key");
  }
  return key;
}

}  // namespace

std::string signed_release_message(std::string_view version, std::string_view file) {
  std::string message;
  message.reserve(version.size() + 1 + file.size());
  message.append(version);
  // For example, version "1.2.0" and file "AB" give the 8-byte message "1.2.0", NUL, "AB".
  message.push_back('\0');
  message.append(file);
  return message;
}

Result<void> verify_release_signature(ByteView message, std::string_view signature_b64, std::string_view pubkey_b64) {
  auto key = load_release_key(pubkey_b64);
  if (!key) return std::unexpected(key.error());
  auto signature = base64_decode(signature_b64);
  if (!signature) return fail("the release signature is not Base64: ", signature.error());
  // Ed25519 signatures are always 64 bytes, so any other length is refused before OpenSSL is
  // called.
  if (signature->size() != 64) return fail("the release signature does not match");
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  // Ed25519 has no separate digest, so init takes a null digest and the one-shot EVP_DigestVerify
  // covers the whole message.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key->get()) != 1 ||
      EVP_DigestVerify(ctx.get(), signature->data(), signature->size(), message.data(), message.size()) != 1) {
    return fail("the release signature does not match");
  }
  return {};
}

Result<std::optional<Release>> check_for_update(const UpdaterConfig& config) {
  if (config.endpoint.empty()) return fail(std::string(kCheckFailed) + "no release feed is configured");
  if (!is_https_url(config.endpoint)) return fail(std::string(kCheckFailed) + "the release feed is not https");
  std::string body;
  Transfer transfer;
  transfer.sink = [&](std::string_view chunk, CURL*) {
    body += chunk;
    return true;
  };
  if (auto fetched = fetch(config, config.endpoint, config.max_manifest_bytes, transfer); !fetched) {
    return fail(kCheckFailed, fetched.error());
  }
  auto release = parse_manifest(body, config.platform);
  if (!release) return fail(kCheckFailed, release.error());
  auto offered = parse_version(release->version);
  if (!offered) return fail(kCheckFailed, offered.error());
  auto running = parse_version(config.current_version);
  if (!running) return fail(kCheckFailed, running.error());
  // An equal or older offer is not an error but an empty optional; for example, offered 1.2.0
  // while running 1.2.0 compares to 0.
  if (compare_versions(*offered, *running) <= 0) return std::optional<Release>();
  return std::optional<Release>(std::move(*release));
}

Result<std::filesystem::path> install_update(const UpdaterConfig& config, const Release& release,
                                             const DownloadEvents& events) {
  // Checked first, so that a build without a usable key downloads nothing.
  if (auto key = load_release_key(config.pubkey); !key) return fail(kUpdateFailed, key.error());
  const auto found = program_file(config);
  if (!found) return fail(std::string(kUpdateFailed) + "the program file cannot be found");
  const std::filesystem::path& target = *found;
  const auto folder = target.parent_path();
  // The temporary file sits in the program's own folder under a random name, so the commit can
  // replace the target within one directory.
  auto writer = AtomicFileWriter::open(target, 0755, folder / (".orvanel-update-" + new_uuid_v4()));
  if (!writer) return fail(std::string(kUpdateFailed) + "cannot write in " + folder.string() + ": ", writer.error());

  std::string write_error;
  bool started = false;
  Transfer transfer;
  transfer.sink = [&](std::string_view chunk, CURL* curl) {
    if (!started) {
      started = true;
      // Started fires once, on the first chunk, with the length announced by the response that is
      // actually delivering the body.
      if (events.started) events.started(content_length(curl));
    }
    if (auto written = writer->write(std::as_bytes(std::span(chunk))); !written) {
      write_error = written.error().message;
      return false;
    }
    if (events.progress) events.progress(chunk.size());
    return true;
  };
  auto fetched = fetch(config, release.url, config.max_download_bytes, transfer);
  // The write error is checked before the fetch result, because a failed write aborts the transfer
  // and fetch would only report a generic curl error.
  if (!write_error.empty()) return fail(std::string(kUpdateFailed) + "cannot write the download: " + write_error);
  if (!fetched) return fail(kUpdateFailed, fetched.error());
  // An empty 200 body never calls the sink, so Started is sent here with length 0 to keep the
  // Started, Finished order.
  if (!started && events.started) events.started(std::optional<std::uint64_t>(0));
  if (events.finished) events.finished();

  // The bytes on disk are the ones that will run, so those are the ones checked.
  enum class Step { writing, checking, replacing } step = Step::writing;
  // commit runs this on the written file before replacing the target. step records how far it got,
  // so a failing commit can be reported as a write, check or replace failure.
  const auto verify = [&](const std::filesystem::path& download) -> Result<void> {
    step = Step::checking;
    auto written = read_file(download);
    if (!written) return fail(std::string(kUpdateFailed) + "cannot read the download back: ", written.error());
    const std::string message = signed_release_message(release.version, *written);
    // The file bytes are already copied into message, so this copy is released before
    // verification.
    std::string().swap(*written);
    if (auto verified = verify_release_signature(as_bytes(message), release.signature, config.pubkey); !verified) {
      return fail(kUpdateFailed, verified.error());
    }
    step = Step::replacing;
    return {};
  };
  if (auto installed = writer->commit(verify); !installed) {
    // Errors from verify already carry the kUpdateFailed prefix and are passed on as they are.
    if (step == Step::checking) return std::unexpected(installed.error());
    if (step == Step::writing) return fail(std::string(kUpdateFailed) + "cannot write the download: ", installed.error());
    return fail(std::string(kUpdateFailed) + "cannot replace " + target.string() + ": ", installed.error());
  }
  return target;
}

UpdaterService::UpdaterService(UpdaterConfig config) : config_(std::move(config)) {}

Result<nlohmann::ordered_json> UpdaterService::check() {
  // The network check runs without the lock; only the rid counter and pending_ are guarded.
  auto release = check_for_update(config_);
  if (!release) return std::unexpected(release.error());
  // Null tells the page there is no newer release; nothing is stored in that case.
  if (!release->has_value()) return nlohmann::ordered_json(nullptr);
  std::lock_guard lock(mutex_);
  const std::uint64_t rid = next_rid_++;
  nlohmann::ordered_json answer = {
      {"rid", rid},
      {"currentVersion", config_.current_version},
      {"version", (*release)->version},
      {"date", (*release)->date.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json((*release)->date)},
      {"body", (*release)->notes}};
  // The release stays in pending_ keyed by the rid sent to the page, and download_and_install
  // looks it up there.
  pending_.emplace(rid, std::move(**release));
  return answer;
}

Result<std::filesystem::path> UpdaterService::download_and_install(const nlohmann::json& args,
                                                                    const DownloadEvents& events) {
  Release release;
  {
    auto rid = args.is_object() ? args.find("rid") : args.end();
    // The rid must be a non-negative integer; a missing, signed, floating-point or non-object
    // argument all give "no update was offered".
    if (!args.is_object() || rid == args.end() || !rid->is_number_unsigned()) {
      return fail(std::string(kUpdateFailed) + "no update was offered");
    }
    std::lock_guard lock(mutex_);
    auto found = pending_.find(rid->get<std::uint64_t>());
    if (found == pending_.end()) return fail(std::string(kUpdateFailed) + "no update was offered");
    // The release is copied under the lock, and the long download runs after the lock is released.
    // The entry is left in pending_, so the same rid can be installed again.
    release = found->second;
  }
  return install_update(config_, release, events);
}

nlohmann::json started_event(std::optional<std::uint64_t> content_length) {
  // An unknown length becomes {"event":"Started","data":{"contentLength":null}}.
  return {{"event", "Started"},
          {"data", {{"contentLength", content_length ? nlohmann::json(*content_length) : nlohmann::json(nullptr)}}}};
}

nlohmann::json progress_event(std::uint64_t chunk_length) {
  return {{"event", "Progress"}, {"data", {{"chunkLength", chunk_length}}}};
}

nlohmann::json finished_event() { return {{"event", "Finished"}}; }

}  // namespace orvanel
