// Bodies of initialize_app and of the profile and key commands. Each reads its arguments, resolves the data
// tree, runs its steps in order and passes the first failure on unchanged.
#include "host/command_answers.h"
#include "host/command_args.h"
#include "security/signing_key.h"
#include "storage/database.h"
#include "storage/profile.h"

namespace orvanel::commands {

namespace {

using nlohmann::ordered_json;

constexpr int64_t kDefaultStableDays = 3;

}  // namespace

Answer initialize_app(CommandContext& context, std::string_view, std::string_view) {
  auto paths = paths_of(context);
  if (!paths) return pass(paths.error());
  if (auto made = ensure_app_dirs(*paths); !made) return pass(made.error());
  auto keypair = ensure_signing_keypair(*paths);
  if (!keypair) return pass(keypair.error());
  if (auto db = init_db(*paths); !db) return pass(db.error());
  {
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
    if (!*profile) return nullptr;
    return ordered_json(**profile);
  });
}

Answer save_profile_data(CommandContext& context, std::string_view command, std::string_view args_json) {
  auto profile = CommandArgs::parse(command, args_json).text("profileJson");
  if (!profile) return pass(profile.error());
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
    auto snapshot = maybe_snapshot(paths, days->value_or(kDefaultStableDays));
    if (!snapshot) return pass(snapshot.error());
    if (!*snapshot) return nullptr;
    return ordered_json(**snapshot);
  });
}

Answer get_public_key(CommandContext& context, std::string_view, std::string_view) {
  return with_paths(context, [](const AppPaths& paths) { return record_answer(read_public_key_base64(paths)); });
}

}  // namespace orvanel::commands
