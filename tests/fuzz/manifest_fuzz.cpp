// The updater's release manifest, as the feed (or anyone between) may send it: never an exception; a release
// only with an https URL; and the release written as the smallest manifest reads back as itself.
#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "common/text.h"
#include "shell/updater.h"

namespace {

constexpr std::string_view kPlatform = "linux-x86_64";

bool same(const orvanel::Release& a, const orvanel::Release& b) {
  return a.version == b.version && a.notes == b.notes && a.date == b.date && a.url == b.url &&
         a.signature == b.signature;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto release = orvanel::parse_manifest(orvanel::fuzz::as_text(data, size), kPlatform);
  if (!release) return 0;
  // A scheme is case-insensitive, so "httpS://" is https too.
  FUZZ_CHECK(orvanel::is_https_url(release->url));

  nlohmann::json smallest = {{"version", release->version}, {"notes", release->notes}, {"pub_date", release->date}};
  smallest["platforms"][std::string(kPlatform)] = {{"url", release->url}, {"signature", release->signature}};
  auto back = orvanel::parse_manifest(smallest.dump(), kPlatform);
  FUZZ_CHECK(back && same(*back, *release));
  return 0;
}
