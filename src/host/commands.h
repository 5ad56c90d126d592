#pragma once
// The program's command dispatcher: every command the pages call, with the services they run on.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "host/app_state.h"
#include "host/dispatcher.h"
#include "paths/app_paths.h"

namespace orvanel {

class UserVerifier;

// What the command bodies reach outside the process. Each empty member means the desktop's own service;
// tests and the command tool replace them.
struct CommandServices {
  // The data tree; by default below the per-user data folder.
  std::function<Result<AppPaths>()> resolve_paths;
  // Opens a file or folder with the desktop's default program (error texts are passed on unchanged).
  std::function<Result<void>(const std::string& target)> open_with_shell;
  std::shared_ptr<UserVerifier> verifier;
  // Threads of the pool that runs the section commands; 0 means one per processor, at least two.
  unsigned worker_threads = 0;
  // Whether the store's keys are in memory, so that a main-thread command cannot end up waiting for the
  // credential store (its unlock prompt, a daemon that does not answer); by default the process's key
  // cells. Until they are, main-thread commands run on threads of their own.
  std::function<bool()> keys_at_hand;
  // Test builds: while it gives a text, the profile store is refused with that text (a full disk, made on
  // purpose by a real-window case). Empty in other builds.
  std::function<std::optional<std::string>()> store_fault;
};

// What the data commands answer while the signed-in account is not the one the data belongs to.
inline constexpr std::string_view kDataRefused = "This computer's Orvanel data belongs to another account";

// `state` must outlive the dispatcher. Destroying the dispatcher waits for running section commands but
// not for a user verification that is still waiting for the user.
std::unique_ptr<CommandDispatcher> make_command_dispatcher(AppState& state, CommandServices services = {});

}  // namespace orvanel
