// The page server's lookup for any request path: the key is "/" and UTF-8, the page found is the first
// candidate that decompresses, served with its own type. The decompressor also takes the input as a stream.
#include <array>

#include "common/utf8.h"
#include "context/asset_table.h"
#include "fuzz_check.h"

namespace orvanel {
std::span<const AssetEntry> fixture_asset_entries();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvanel;
  const std::string_view path = fuzz::as_text(data, size);
  const std::string key = asset_key_for_path(path);
  FUZZ_CHECK(key.starts_with("/"));
  FUZZ_CHECK(!scan_utf8(as_bytes(key)).fault);

  static const AssetTable table(fixture_asset_entries());
  const auto asset = table.lookup(path);
  FUZZ_CHECK(asset);  // the fixture has "/index.html"
  const std::array<std::string, 4> candidates{key, key + ".html", key + "/index.html", "/index.html"};
  for (const std::string& candidate : candidates) {
    const AssetEntry* entry = table.find(candidate);
    auto body = entry ? brotli_decompress(entry->value) : std::nullopt;
    if (!body) continue;
    FUZZ_CHECK(asset->key == candidate && asset->body == *body && asset->mime == asset_mime_type(candidate));
    break;
  }

  (void)brotli_decompress({data, size});
  return 0;
}
