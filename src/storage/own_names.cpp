/*
 * Recognises by text alone the exact names the program gives its own files, so callers can delete
 * only those. written_name strips a trailing ".tmp-<uuid>", which lets the other tests judge the
 * name a temporary file stands for. The snapshot tests check the fixed head and tail and then the
 * characters of the time between them.
 */
#include "storage/own_names.h"

#include <algorithm>
#include <cstddef>

namespace orvanel {
namespace {

constexpr std::string_view kTempMark = ".tmp-";  // what an atomic write puts before its UUID
constexpr std::string_view kSealedTail = ".bin";
constexpr size_t kUuidLength = 36;
constexpr std::string_view kSnapshotHead = "snapshot_";
constexpr std::string_view kSnapshotTail = ".db";
constexpr std::string_view kPartTail = ".part";

// The time as snapshot_file_name writes it: digits, '-', 'T', '.', 'Z'.
bool is_stamp(std::string_view stamp) {
  // An empty stamp is refused, so "snapshot_.db" is not ours.
  return !stamp.empty() && std::all_of(stamp.begin(), stamp.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == 'T' || c == '.' || c == 'Z';
  });
}

}  // namespace

bool is_our_uuid(std::string_view text) {
  if (text.size() != kUuidLength) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // Only lower-case hex counts, so an upper-case UUID is refused.
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  // new_uuid_v4 sets the version (4) and the RFC 4122 variant (8, 9, a or b).
  const char variant = text[19];
  return text[14] == '4' && (variant == '8' || variant == '9' || variant == 'a' || variant == 'b');
}

std::string_view written_name(std::string_view name) {
  // The test is strictly greater, so at least one character must precede the mark. For
  // "a.bin.tmp-<uuid>" (46 characters), mark is 46 - 36 - 5 = 5 and the answer is "a.bin".
  if (name.size() > kTempMark.size() + kUuidLength) {
    const size_t mark = name.size() - kUuidLength - kTempMark.size();
    if (name.substr(mark, kTempMark.size()) == kTempMark && is_our_uuid(name.substr(mark + kTempMark.size()))) {
      return name.substr(0, mark);
    }
  }
  return name;
}

bool is_sealed_upload_name(std::string_view name) {
  // "x.bin" leaves "x", which fails the length test.
  return name.ends_with(kSealedTail) && is_our_uuid(name.substr(0, name.size() - kSealedTail.size()));
}

bool is_snapshot_name(std::string_view name) {
  if (!name.starts_with(kSnapshotHead) || !name.ends_with(kSnapshotTail)) return false;
  return is_stamp(name.substr(kSnapshotHead.size(), name.size() - kSnapshotHead.size() - kSnapshotTail.size()));
}

bool is_snapshot_part_name(std::string_view name) {
  // "snapshot_<time>.db.part" drops ".part" and is then checked as a snapshot name.
  return name.ends_with(kPartTail) && is_snapshot_name(name.substr(0, name.size() - kPartTail.size()));
}

}  // namespace orvanel
