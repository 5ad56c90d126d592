#pragma once
// The command bodies behind the dispatcher's table: each reads its arguments from the call's JSON text in
// the table's key order, runs, and gives the JSON answer or one line of error text.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/commands.h"
#include "host/upload_args.h"
#include "storage/uploads.h"

namespace orvanel::commands {

// What every body may use; shared by the dispatcher and its tasks.
struct CommandContext {
  AppState& state;
  CommandServices services;  // every member filled
};

using Answer = Result<nlohmann::ordered_json>;

// The data tree, whoever asks. Error: "failed to resolve app data dir".
Result<AppPaths> resolved_paths(CommandContext& context);

// The desktop's "open with the default program".
std::function<Result<void>(const std::string&)> desktop_opener();
using Body = Answer (*)(CommandContext& context, std::string_view command, std::string_view args_json);

// The profile and its keys (profile_commands.cpp).
Answer initialize_app(CommandContext&, std::string_view, std::string_view);
Answer load_profile_data(CommandContext&, std::string_view, std::string_view);
Answer save_profile_data(CommandContext&, std::string_view, std::string_view);
Answer maybe_snapshot_profile(CommandContext&, std::string_view, std::string_view);
Answer get_public_key(CommandContext&, std::string_view, std::string_view);

// Uploads and files (upload_commands.cpp; uploads on the worker pool).
Answer save_upload(CommandContext&, std::string_view, std::string_view);
// The same with the file's bytes apart (at most kMaxUploadBytes of them), read in steps as they arrive.
class StreamedUpload {
 public:
  // Reads the call's arguments and opens the file. Error: the call's answer.
  static Result<StreamedUpload> open(CommandContext& context, std::string_view command, std::string_view args_json);
  // Seals what `source` has at hand. Answers the call once the content is over or has failed; nullopt while
  // more is to come.
  std::optional<Answer> step(const PieceSource& source, const UploadProgress& taken);

 private:
  StreamedUpload(SaveUploadArgs args, UploadWriter writer) : args_(std::move(args)), writer_(std::move(writer)) {}
  SaveUploadArgs args_;
  UploadWriter writer_;
};
Answer list_files(CommandContext&, std::string_view, std::string_view);
Answer count_files(CommandContext&, std::string_view, std::string_view);
Answer move_file(CommandContext&, std::string_view, std::string_view);
Answer delete_file(CommandContext&, std::string_view, std::string_view);

// Folders and their shares (folder_commands.cpp).
Answer list_folders(CommandContext&, std::string_view, std::string_view);
Answer create_folder(CommandContext&, std::string_view, std::string_view);
Answer rename_folder(CommandContext&, std::string_view, std::string_view);
Answer delete_folder(CommandContext&, std::string_view, std::string_view);
Answer ensure_category_folder(CommandContext&, std::string_view, std::string_view);
Answer set_folder_shares(CommandContext&, std::string_view, std::string_view);
Answer list_folder_shares(CommandContext&, std::string_view, std::string_view);

// The profile's exports (export_commands.cpp).
Answer export_profile_csv(CommandContext&, std::string_view, std::string_view);
Answer open_profile_csv(CommandContext&, std::string_view, std::string_view);
Answer export_profile_pdf(CommandContext&, std::string_view, std::string_view);
Answer open_profile_pdf(CommandContext&, std::string_view, std::string_view);

// This computer's copy of an account: its data folder, its owner, and its deletion, which runs on the
// worker pool (local_data_commands.cpp).
Answer get_data_dir(CommandContext&, std::string_view, std::string_view);
Answer open_data_dir(CommandContext&, std::string_view, std::string_view);
Answer claim_local_data(CommandContext&, std::string_view, std::string_view);
Answer local_data_owner(CommandContext&, std::string_view, std::string_view);
Answer delete_local_data(CommandContext&, std::string_view, std::string_view);

// The pages' credentials (credential_commands.cpp).
Answer store_credential(CommandContext&, std::string_view, std::string_view);
Answer get_credential(CommandContext&, std::string_view, std::string_view);
Answer delete_credential(CommandContext&, std::string_view, std::string_view);

// User verification (verification_commands.cpp).
Answer check_biometric_availability(CommandContext&, std::string_view, std::string_view);
Answer authenticate_biometric(CommandContext&, std::string_view, std::string_view);

// Sections and suggestions, on the worker pool (section_commands.cpp).
Answer encrypt_section_for_storage(CommandContext&, std::string_view, std::string_view);
Answer encrypt_section_with_key(CommandContext&, std::string_view, std::string_view);
Answer decrypt_section_from_storage(CommandContext&, std::string_view, std::string_view);
Answer decrypt_suggestion(CommandContext&, std::string_view, std::string_view);
Answer encrypt_dek_for_sharing(CommandContext&, std::string_view, std::string_view);
Answer decrypt_shared_section(CommandContext&, std::string_view, std::string_view);
Answer encrypt_suggestion(CommandContext&, std::string_view, std::string_view);

}  // namespace orvanel::commands
