// Bodies of the commands about this computer's copy of an account: its data folder, who it belongs to, and
// its deletion.
#include <chrono>
#include <optional>

#include "host/command_answers.h"
#include "host/command_args.h"
#include "keychain/keychain.h"
#include "platform/folders.h"
#include "platform/instance_channel.h"
#include "security/keys.h"
#include "security/signing_key.h"
#include "storage/database.h"
#include "storage/local_files.h"
#include "storage/owner.h"

namespace orvanel::commands {

namespace {

using nlohmann::ordered_json;

// How long the deletion waits for a storage operation that is running to end.
constexpr std::chrono::milliseconds kCloseStorePatience{10000};

constexpr std::string_view kOtherInstance =
    "Another Orvanel program is using this computer's data. Close it and try again.";

// The instance lock for the deletion: the program holds it already; a process that does not (the command
// tool, a test) takes it here, and none may delete while another program runs.
Result<std::optional<platform::InstanceLock>> hold_instance_lock(const AppState& state) {
  if (state.holds_instance_lock.load()) return std::optional<platform::InstanceLock>();
  auto dir = platform::app_identifier_dir();
  if (!dir) return std::unexpected(dir.error());
  auto lock = platform::try_instance_lock(*dir / platform::kInstanceLockFile);
  if (!lock) return std::unexpected(lock.error());
  if (!*lock) return fail(std::string(kOtherInstance));
  return lock;
}

// Every key this process keeps goes with the data, so that what is made next is sealed under new keys.
void forget_keys(AppState& state) {
  forget_cached_keys();
  forget_private_signing_key();
  std::lock_guard lock(state.mutex);
  state.keys_loaded = false;
}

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

using Gate = AppState::DataGate;

}  // namespace

Result<void> check_data_gate(CommandContext& context, const AppPaths& paths) {
  Gate gate = context.state.data_gate.load();
  if (gate == Gate::unknown) {
    auto refused = last_claim_refused(paths);
    if (!refused) return std::unexpected(refused.error());
    // A claim meanwhile decides instead.
    if (context.state.data_gate.compare_exchange_strong(gate, *refused ? Gate::refused : Gate::open)) {
      gate = *refused ? Gate::refused : Gate::open;
    }
  }
  if (gate != Gate::open) return fail(std::string(kDataRefused));
  return {};
}

Answer get_data_dir(CommandContext& context, std::string_view, std::string_view) { return data_dir_answer(context, false); }
Answer open_data_dir(CommandContext& context, std::string_view, std::string_view) { return data_dir_answer(context, true); }

// A claim that fails leaves the data closed until one succeeds.
Answer claim_local_data(CommandContext& context, std::string_view command, std::string_view args_json) {
  context.state.data_gate.store(Gate::refused);
  auto a = read_text_args<2>(command, args_json, {"accountId", "email"});
  if (!a) return std::unexpected(a.error());
  auto paths = resolved_paths(context);
  if (!paths) return std::unexpected(paths.error());
  auto owner = orvanel::claim_local_data(*paths, (*a)[0], (*a)[1]);
  if (!owner) return std::unexpected(owner.error());
  context.state.data_gate.store(owner->ours ? Gate::open : Gate::refused);
  ordered_json answer = ordered_json::object();
  answer["ours"] = owner->ours;
  answer["owner_email"] = owner->owner_email;
  return answer;
}

Answer local_data_owner(CommandContext& context, std::string_view, std::string_view) {
  auto paths = resolved_paths(context);
  if (!paths) return std::unexpected(paths.error());
  auto owner = orvanel::local_data_owner(*paths);
  if (!owner) return std::unexpected(owner.error());
  if (!*owner) return nullptr;
  return ordered_json(**owner);
}

// In this order: close the database, remove our files with the instance lock held, remove the program's
// keyring items, then forget the keys held in memory. A step that fails ends the call with its text, and a
// later call goes on where it stopped; the pages clear their own storage once this succeeded.
Answer delete_local_data(CommandContext& context, std::string_view, std::string_view) {
  auto paths = resolved_paths(context);
  if (!paths) return std::unexpected(paths.error());
  auto instance = hold_instance_lock(context.state);
  if (!instance) return std::unexpected(instance.error());
  auto closed = StoreClosure::close(kCloseStorePatience);
  if (!closed) return std::unexpected(closed.error());
  if (auto removed = remove_local_files(*paths); !removed) return std::unexpected(removed.error());
  if (auto removed = keychain::process_store()->remove_all(); !removed) {
    return fail("Could not remove the keyring items: " + removed.error().message);
  }
  forget_keys(context.state);
  context.state.data_gate.store(Gate::open);
  return nullptr;
}

}  // namespace orvanel::commands
