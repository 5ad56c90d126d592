#pragma once
// The names this program gives its own files in the data tree. The start-up sweep and the removal of this
// computer's data both go by them, so that neither ever touches a file of any other name.
#include <string_view>

namespace orvanel {

// A version-4 UUID as new_uuid_v4 writes it: lower-case hex in groups of 8-4-4-4-12, version 4, variant 8-b.
bool is_our_uuid(std::string_view text);

// The name a file of an interrupted atomic write stands for ("<name>.tmp-<uuid>" is "<name>"); any other
// name answers itself.
std::string_view written_name(std::string_view name);

// "<uuid>.bin": a sealed upload.
bool is_sealed_upload_name(std::string_view name);

// "snapshot_<time>.db" as snapshot_file_name writes it, and "snapshot_<time>.db.part", its copy not yet renamed.
bool is_snapshot_name(std::string_view name);
bool is_snapshot_part_name(std::string_view name);

}  // namespace orvanel
