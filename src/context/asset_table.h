#pragma once
// The pages, compiled in: every file of the built pages as one Brotli stream under its path key
// ("/index.html", "/home/index.txt"), and the page server's lookup over them.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvanel {

struct AssetEntry {
  std::string_view key;                 // "/" + the file's path in the export, "/" between folders
  std::span<const unsigned char> value;  // the file's bytes as one Brotli stream
};

// What the page server answers: the entry that was found, its bytes decompressed, its Content-Type.
struct Asset {
  std::string key;
  std::string body;
  std::string_view mime;
};

class AssetTable {
 public:
  // `entries` must be sorted by key in byte order (the generator writes them so) and outlive the table.
  explicit AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}

  // The page for a request path (everything after the host: "/home/?x#y"). Candidates, in order: the key,
  // key + ".html", key + "/index.html", "/index.html"; an entry that does not decompress counts as missing.
  // Empty only when not even "/index.html" decompresses.
  std::optional<Asset> lookup(std::string_view request_path) const;

  const AssetEntry* find(std::string_view key) const;
  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  std::span<const AssetEntry> entries_;
};

// The table of the built pages (generated at build time).
std::span<const AssetEntry> embedded_asset_entries();

// The lookup key of a request path: query and fragment cut, one trailing "/" removed, percent-decoded (bytes
// that are not UTF-8 become U+FFFD), "" → "/index.html".
std::string asset_key_for_path(std::string_view request_path);

// Content-Type by the key's file name ending; "application/octet-stream" for anything else.
std::string_view asset_mime_type(std::string_view key);

// One whole Brotli stream, or nothing when it is corrupt or truncated.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> stream);

}  // namespace orvanel
