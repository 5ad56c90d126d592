/*
 * Serves the compiled-in pages. asset_key_for_path turns a request path into a key, and lookup
 * tries that key and its fallbacks in turn. find locates each candidate by bisection in the sorted
 * span, brotli_decompress expands it, and the answer's Content-Type comes from the file name
 * ending. The table keeps nothing but the span it was given, so every lookup decompresses the
 * entry again.
 */
#include "context/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

#include "common/utf8.h"

namespace orvanel {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" decodes only when two hex digits follow it: "a%2Fb" gives "a/b", while "%4" or "%zz" stay
// as written. The decoded bytes need not be UTF-8; asset_key_for_path repairs them afterwards.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // Example: "%C3" gives 12 × 16 + 3 = 195, the single byte 0xC3.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

std::string asset_key_for_path(std::string_view path) {
  // Trace: "/home/?x#y" is cut to "/home/", loses its slash and becomes "/home". A request of "/"
  // empties to "" and so maps to "/index.html".
  path = path.substr(0, path.find_first_of("?#"));
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = utf8_lossy(percent_decode(path));
  if (decoded.empty()) return "/index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return "/" + decoded;
}

std::string_view asset_mime_type(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".ico", "image/vnd.microsoft.icon"},
      {".txt", "text/plain"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
  }};
  // Only the last path segment's ending counts, and it is compared case-sensitively, so
  // "/logo.PNG" gets application/octet-stream.
  const size_t slash = key.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  for (const auto& [ending, type] : types) {
    if (ends_with(name, ending)) return type;
  }
  return "application/octet-stream";
}

std::optional<std::string> brotli_decompress(std::span<const unsigned char> stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  // The output buffer starts at the input's size (at least 64 bytes) and doubles whenever the
  // decoder runs out of room. resize keeps the bytes already written, and next_out is recomputed
  // each round because resizing may move the buffer.
  std::string out(std::max<size_t>(stream.size(), 64), '\0');
  size_t available_in = stream.size();
  const uint8_t* next_in = stream.data();
  size_t written = 0;
  for (;;) {
    size_t available_out = out.size() - written;
    auto* next_out = reinterpret_cast<uint8_t*>(out.data() + written);
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    written = out.size() - available_out;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      if (available_in != 0) return std::nullopt;  // bytes after the end of the stream
      out.resize(written);
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      out.resize(out.size() * 2);
      continue;
    }
    // All input was handed over at once, so a decoder still asking for input means the stream is
    // truncated.
    return std::nullopt;  // corrupt, or truncated (needs more input than there is)
  }
}

// The bisection is correct only while entries_ keeps the byte-order sorting the constructor
// requires.
const AssetEntry* AssetTable::find(std::string_view key) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                   [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  return it != entries_.end() && it->key == key ? &*it : nullptr;
}

std::optional<Asset> AssetTable::lookup(std::string_view request_path) const {
  const std::string key = asset_key_for_path(request_path);
  // For "/home" the candidates are "/home", "/home.html", "/home/index.html" and then
  // "/index.html". Any unknown path therefore gets the start page, and Asset.key tells the caller
  // which candidate answered.
  const std::array<std::string, 4> candidates{key, key + ".html", key + "/index.html", "/index.html"};
  for (const std::string& candidate : candidates) {
    const AssetEntry* entry = find(candidate);
    if (!entry) continue;
    auto body = brotli_decompress(entry->value);
    if (!body) continue;
    return Asset{candidate, std::move(*body), asset_mime_type(candidate)};
  }
  return std::nullopt;
}

}  // namespace orvanel
