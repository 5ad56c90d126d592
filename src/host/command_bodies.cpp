// Bodies of the storage, export, key and data-folder commands, and initialize_app. Each reads its
// arguments, resolves the data tree, runs its steps in order and passes the first failure on unchanged.
#include "host/command_bodies.h"

#include "export/csv.h"
#include "export/pdf.h"
#include "host/command_args.h"
#include "host/upload_args.h"
#include "platform/folders.h"
#include "platform/open_with.h"
#include "security/signing_key.h"
#include "storage/database.h"
#include "storage/folders.h"
#include "storage/profile.h"
#include "storage/uploads.h"

namespace orvanel::commands {

namespace {

using nlohmann::ordered_json;

// The stable-days value for initialize_app's snapshot, and for maybe_snapshot_profile when
// stableDays is absent or null.
constexpr int64_t kDefaultStableDays = 3;

// Copies the error, so each step's failure reaches the caller with its text unchanged.
std::unexpected<Error> pass(const Error& error) { return std::unexpected(error); }

// While another account is signed in, nothing of the owner's data is read or changed.
Result<AppPaths> paths_of(CommandContext& context) {
  // Checked before the paths are resolved, so a refused call never reaches resolve_paths and
  // always fails with the kDataRefused text.
  if (context.state.data_refused.load()) return fail(std::string(kDataRefused));
  return resolved_paths(context);
}

std::string path_text(const std::filesystem::path& path) { return platform::path_to_display_text(path); }

// Each record goes through its own ordered_json conversion in vector order; an empty vector
// answers an empty array, not null.
template <typename Record>
ordered_json list_json(const std::vector<Record>& records) {
  ordered_json list = ordered_json::array();
  for (const auto& record : records) list.push_back(record);
  return list;
}

template <typename T>
Answer record_answer(const Result<T>& result) {
  if (!result) return pass(result.error());
  return ordered_json(*result);
}

template <typename T>
Answer list_answer(const Result<std::vector<T>>& result) {
  if (!result) return pass(result.error());
  return list_json(*result);
}

// A step that succeeds with no value answers JSON null.
Answer null_answer(const Result<void>& result) {
  if (!result) return pass(result.error());
  return nullptr;
}

// The body of a command that reads nothing: resolve the tree, then `steps`.
template <typename Steps>
Answer with_paths(CommandContext& context, Steps&& steps) {
  auto paths = paths_of(context);
  if (!paths) return pass(paths.error());
  return steps(*paths);
}

// Runs an export, then optionally hands its file to the desktop; answers the file's path.
template <typename Export>
Answer export_and_maybe_open(CommandContext& context, Export&& run_export, bool open) {
  // The desktop is asked only after the export succeeded; if the open then fails, the answer is
  // that error, not the file's path.
  return with_paths(context, [&](const AppPaths& paths) -> Answer {
    Result<std::string> file = run_export(paths);
    if (!file) return pass(file.error());
    if (open) {
      auto opened = context.services.open_with_shell(*file);
      if (!opened) return pass(opened.error());
    }
    return ordered_json(*file);
  });
}

// The directories are made before the path is answered or opened, so the folder handed to the
// desktop exists.
Answer data_dir_answer(CommandContext& context, bool open) {
  return with_paths(context, [&](const AppPaths& paths) -> Answer {
    if (auto made = ensure_app_dirs(paths); !made) return pass(made.error());
    std::string dir = path_text(paths.data_dir);
    if (open) {
      if (auto opened = context.services.open_with_shell(dir); !opened) return pass(opened.error());
    }
    return ordered_json(dir);
  });
}

}  // namespace

Result<AppPaths> resolved_paths(CommandContext& context) {
  auto paths = context.services.resolve_paths();
  // Whatever error the resolver gave is replaced by this fixed text.
  if (!paths) return fail("failed to resolve app data dir");
  return paths;
}

// Hands back the platform's opener itself; make_command_dispatcher uses it when no opener was
// supplied.
std::function<Result<void>(const std::string&)> desktop_opener() { return platform::open_with_shell; }

// The steps run in order: directories, key pair, database, private key in memory, snapshot, then
// public key, so the answered key is read after the pair is settled. Every step but the snapshot
// ends the call on failure.
Answer initialize_app(CommandContext& context, std::string_view, std::string_view) {
  auto paths = paths_of(context);
  if (!paths) return pass(paths.error());
  if (auto made = ensure_app_dirs(*paths); !made) return pass(made.error());
  auto keypair = ensure_signing_keypair(*paths);
  if (!keypair) return pass(keypair.error());
  if (auto db = init_db(*paths); !db) return pass(db.error());
  {
    // Held while keys_loaded is read, the key is loaded and the flag is set.
    std::lock_guard lock(context.state.mutex);
    // A pair made just now must be the one in the slot, or the answer's public key would not match the
    // private key that sharing uses; only then does a process load twice.
    if (!context.state.keys_loaded || *keypair == KeypairOutcome::created) {
      if (auto loaded = load_private_signing_key(*paths); !loaded) return pass(loaded.error());
      context.state.keys_loaded = true;
    }
  }
  (void)maybe_snapshot(*paths, kDefaultStableDays);  // its outcome, failure included, is not the caller's business
  auto public_key = read_public_key_base64(*paths);
  if (!public_key) return pass(public_key.error());
  // ordered_json keeps insertion order, so data_dir always precedes public_key_b64 in the answer.
  ordered_json answer = ordered_json::object();
  answer["data_dir"] = path_text(paths->data_dir);
  answer["public_key_b64"] = *public_key;
  return answer;
}

Answer load_profile_data(CommandContext& context, std::string_view, std::string_view) {
  return with_paths(context, [](const AppPaths& paths) -> Answer {
    // One connection for the check and the read: a second one would cost as much as the read itself.
    auto db = open_db(paths.db_path);
    if (!db) return pass(db.error());
    if (auto ready = init_db(*db); !ready) return pass(ready.error());
    auto profile = load_profile(*db);
    if (!profile) return pass(profile.error());
    // An empty optional from load_profile answers JSON null rather than failing.
    if (!*profile) return nullptr;
    return ordered_json(**profile);
  });
}

Answer save_profile_data(CommandContext& context, std::string_view command, std::string_view args_json) {
  // The argument is read before the fault hook and the paths, so a missing profileJson is reported
  // even while data is refused.
  auto profile = CommandArgs::parse(command, args_json).text("profileJson");
  if (!profile) return pass(profile.error());
  // store_fault may be unset; when it is set and returns text, the call fails with that text
  // before any database is opened.
  if (auto fault = context.services.store_fault ? context.services.store_fault() : std::nullopt) return fail(*fault);
  return with_paths(context, [&](const AppPaths& paths) -> Answer {
    auto db = open_db(paths.db_path);
    if (!db) return pass(db.error());
    if (auto ready = init_db(*db); !ready) return pass(ready.error());
    return null_answer(save_profile(*db, *profile));
  });
}

Answer maybe_snapshot_profile(CommandContext& context, std::string_view command, std::string_view args_json) {
  auto days = CommandArgs::parse(command, args_json).optional_integer("stableDays");
  if (!days) return pass(days.error());
  return with_paths(context, [&](const AppPaths& paths) -> Answer {
    // Example: {} or {"stableDays":null} passes 3, and {"stableDays":7} passes 7.
    auto snapshot = maybe_snapshot(paths, days->value_or(kDefaultStableDays));
    if (!snapshot) return pass(snapshot.error());
    // An empty optional, meaning no snapshot was taken, answers null.
    if (!*snapshot) return nullptr;
    return ordered_json(**snapshot);
  });
}

Answer save_upload(CommandContext& context, std::string_view command, std::string_view args_json) {
  auto args = read_save_upload_call(command, args_json);
  if (!args) return pass(args.error());
  // read_save_upload_call takes every argument, the file bytes included, from the JSON text before
  // the paths are resolved.
  return with_paths(context, [&](const AppPaths& paths) {
    return record_answer(add_file(paths, args->file_bytes, args->file_name, args->kind, args->mime, args->folder_id));
  });
}

Answer save_upload_streamed(CommandContext& context, std::string_view command, std::string_view args_json,
                            const UploadSource& source, const UploadProgress& taken) {
  auto args = read_save_upload_call(command, args_json, UploadBytes::apart);
  if (!args) return pass(args.error());
  // Past the limit the upload ends at once, before anything is stored.
  uint64_t read = 0;
  // Each request is cut to kMaxUploadBytes + 1 - read bytes, so at most one byte past the limit is
  // ever taken. With limit L, read = L - 2 and a 100-byte buffer, only 3 bytes are asked for; if
  // all arrive, read becomes L + 1 and the upload fails with file_too_large_text. A source error
  // is passed on without counting.
  const UploadSource bounded = [&](std::span<uint8_t> into) -> Result<size_t> {
    auto got = source(into.first(std::min<size_t>(into.size(), kMaxUploadBytes + 1 - read)));
    if (!got) return got;
    read += *got;
    if (read > kMaxUploadBytes) return fail(file_too_large_text());
    return got;
  };
  // bounded captures read and source by reference, so it is valid only while add_file_streamed
  // runs inside this call.
  return with_paths(context, [&](const AppPaths& paths) {
    return record_answer(
        add_file_streamed(paths, bounded, args->file_name, args->kind, args->mime, args->folder_id, {}, taken));
  });
}

Answer list_files(CommandContext& context, std::string_view command, std::string_view args_json) {
  auto args = CommandArgs::parse(command, args_json);
  // An absent or null folderId or limit reaches storage as an empty optional; folderId is read
  // first, so its error wins over limit's.
  auto folder = args.optional_integer("folderId");
  if (!folder) return pass(folder.error());
  auto limit = args.optional_integer("limit");
  if (!limit) return pass(limit.error());
  return with_paths(context, [&](const AppPaths& paths) { return list_answer(orvanel::list_files(paths, *folder, *limit)); });
}

Answer move_file(CommandContext& context, std::string_view command, std::string_view args_json) {
  auto args = CommandArgs::parse(command, args_json);
  auto file = args.integer("fileId");
  if (!file) return pass(file.error());
  // An absent or null folderId passes an empty optional to move_file.
  auto folder = args.optional_integer("folderId");
  if (!folder) return pass(folder.error());
  return with_paths(context, [&](const AppPaths& paths) { return null_answer(orvanel::move_file(paths, *file, *folder)); });
}

Answer delete_file(CommandContext& context, std::string_view command, std::string_view args_json) {
  auto file = CommandArgs::parse(command, args_json).integer("fileId");
  if (!file) return pass(file.error());
  return with_paths(context, [&](const AppPaths& paths) { return null_answer(orvanel::delete_file(paths, *file)); });
}

// Reads no argument; the dispatcher has already checked that its text is JSON.
Answer list_folders(CommandContext& context, std::string_view, std::string_view) {
  return with_paths(context, [](const AppPaths& paths) { return list_answer(orvanel::list_folders(paths)); });
}

Answer create_folder(CommandContext& context, std::string_view command, std::string_view args_json) {
  // Keys are read in the order name, parentId, category, and the first failing one ends the call;
  // a call lacking name and with a bad parentId reports name.
  auto args = CommandArgs::parse(command, args_json);
  auto name = args.text("name");
  if (!name) return pass(name.error());
  auto parent = args.optional_integer("parentId");
  if (!parent) return pass(parent.error());
  auto category = args.optional_text("category");
  if (!category) return pass(category.error());
  return with_paths(context, [&](const AppPaths& paths) {
    return record_answer(orvanel::create_folder(paths, *name, *parent, *category));
  });
}

Answer rename_folder(CommandContext& context, std::string_view command, std::string_view args_json) {
  auto args = CommandArgs::parse(command, args_json);
  // folderId is read before name, so when both are wrong the error names folderId.
  auto folder = args.integer("folderId");
  if (!folder) return pass(folder.error());
  auto name = args.text("name");
  if (!name) return pass(name.error());
  return with_paths(context, [&](const AppPaths& paths) { return record_answer(orvanel::rename_folder(paths, *folder, *name)); });
}

Answer delete_folder(CommandContext& context, std::string_view command, std::string_view args_json) {
  auto folder = CommandArgs::parse(command, args_json).integer("folderId");
  if (!folder) return pass(folder.error());
  return with_paths(context, [&](const AppPaths& paths) { return null_answer(orvanel::delete_folder(paths, *folder)); });
}

Answer ensure_category_folder(CommandContext& context, std::string_view command, std::string_view args_json) {
  auto args = CommandArgs::parse(command, args_json);
  // Both keys are required text, and category is read first.
  auto category = args.text("category");
  if (!category) return pass(category.error());
  auto default_name = args.text("defaultName");
  if (!default_name) return pass(default_name.error());
  return with_paths(context, [&](const AppPaths& paths) {
    return record_answer(orvanel::ensure_category_folder(paths, *category, *default_name));
  });
}

Answer set_folder_shares(CommandContext& context, std::string_view command, std::string_view args_json) {
  auto args = CommandArgs::parse(command, args_json);
  auto folder = args.integer("folderId");
  if (!folder) return pass(folder.error());
  // shares must be a list of principal and permission records; the answer is the list that
  // set_folder_shares returns.
  auto shares = args.share_principals("shares");
  if (!shares) return pass(shares.error());
  return with_paths(context, [&](const AppPaths& paths) {
    return list_answer(orvanel::set_folder_shares(paths, *folder, *shares));
  });
}

Answer list_folder_shares(CommandContext& context, std::string_view command, std::string_view args_json) {
  auto folder = CommandArgs::parse(command, args_json).integer("folderId");
  if (!folder) return pass(folder.error());
  return with_paths(context, [&](const AppPaths& paths) { return list_answer(orvanel::list_folder_shares(paths, *folder)); });
}

// The key text is answered as a JSON string through record_answer.
Answer get_public_key(CommandContext& context, std::string_view, std::string_view) {
  return with_paths(context, [](const AppPaths& paths) { return record_answer(read_public_key_base64(paths)); });
}

// The two differ only in whether the data directory is handed to the desktop after it is made.
Answer get_data_dir(CommandContext& context, std::string_view, std::string_view) { return data_dir_answer(context, false); }
Answer open_data_dir(CommandContext& context, std::string_view, std::string_view) { return data_dir_answer(context, true); }

// Each export pair shares one export call; the open variant also hands the written file to the
// desktop and still answers with its path.
Answer export_profile_csv(CommandContext& context, std::string_view, std::string_view) {
  return export_and_maybe_open(context, [](const AppPaths& paths) { return orvanel::export_profile_csv(paths); }, false);
}
Answer open_profile_csv(CommandContext& context, std::string_view, std::string_view) {
  return export_and_maybe_open(context, [](const AppPaths& paths) { return orvanel::export_profile_csv(paths); }, true);
}
Answer export_profile_pdf(CommandContext& context, std::string_view, std::string_view) {
  return export_and_maybe_open(context, [](const AppPaths& paths) { return build_profile_pdf(paths); }, false);
}
Answer open_profile_pdf(CommandContext& context, std::string_view, std::string_view) {
  return export_and_maybe_open(context, [](const AppPaths& paths) { return build_profile_pdf(paths); }, true);
}

}  // namespace orvanel::commands
