// Runs the program's commands without a window, against a data directory of the caller's choosing.
//
//   orvanel-command --data-dir DIR [--store memory|secret_service] [--opener print|desktop] NAME [ARGS_JSON]
//   orvanel-command --data-dir DIR [--store ...] [--opener ...]       (commands from standard input)
//
// With a command name it runs that one command (ARGS_JSON defaults to {}). Without one it reads commands
// from standard input, one a line: the name, a space, then the JSON arguments (or nothing for {}); all of
// them run in this one process, so a memory credential store and the loaded key pair live across them.
// Each answer is one line on standard output: the JSON value, or "error: " and the error text. The exit
// status is 0 when every command succeeded, 1 when one failed, 2 for a usage error.
#include <cstdio>
#include <cstring>
#include <future>
#include <iostream>
#include <string>

#include "host/commands.h"
#include "keychain/keychain.h"

namespace {

using namespace orvanel;

int usage(const char* why) {
  std::fprintf(stderr, "orvanel-command: %s\n", why);
  std::fprintf(stderr,
               "usage: orvanel-command --data-dir DIR [--store memory|secret_service] [--opener print|desktop] "
               "[NAME [ARGS_JSON]]\n");
  return 2;
}

// One command, answered on this thread even when it runs on a worker.
bool run(CommandDispatcher& dispatcher, const std::string& name, const std::string& args) {
  std::promise<Result<nlohmann::ordered_json>> answer;
  auto future = answer.get_future();
  bool handled = dispatcher.dispatch(name, args.empty() ? "{}" : args,
                                     [&answer](Result<nlohmann::ordered_json> result) { answer.set_value(std::move(result)); });
  if (!handled) {
    std::printf("error: Command %s not found\n", name.c_str());
    std::fflush(stdout);
    return false;
  }
  auto result = future.get();
  if (result) {
    std::printf("%s\n", result->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
  } else {
    std::printf("error: %s\n", result.error().message.c_str());
  }
  std::fflush(stdout);
  return result.has_value();
}

}  // namespace

int main(int argc, char** argv) {
  std::string data_dir, store = "secret_service", opener = "print";
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    std::string flag = argv[i];
    if (i + 1 >= argc) return usage(("missing value for " + flag).c_str());
    if (flag == "--data-dir") data_dir = argv[++i];
    else if (flag == "--store") store = argv[++i];
    else if (flag == "--opener") opener = argv[++i];
    else return usage(("unknown option " + flag).c_str());
  }
  if (data_dir.empty()) return usage("--data-dir is required");
  if (opener != "print" && opener != "desktop") return usage("--opener is print or desktop");

  auto chosen = keychain::make_store(store);
  if (!chosen) return usage(chosen.error().message.c_str());
  keychain::use_process_store(*chosen);

  CommandServices services;
  const AppPaths paths = app_paths_for(std::filesystem::absolute(data_dir));
  services.resolve_paths = [paths] { return Result<AppPaths>(paths); };
  if (opener == "print") {
    services.open_with_shell = [](const std::string& target) -> Result<void> {
      std::fprintf(stderr, "open: %s\n", target.c_str());
      return {};
    };
  }
  AppState state;
  auto dispatcher = make_command_dispatcher(state, std::move(services));

  if (i < argc) {
    std::string name = argv[i];
    std::string args = i + 1 < argc ? argv[i + 1] : "{}";
    if (i + 2 < argc) return usage("too many arguments");
    return run(*dispatcher, name, args) ? 0 : 1;
  }
  bool all_ok = true;
  for (std::string line; std::getline(std::cin, line);) {
    if (line.empty()) continue;
    auto space = line.find(' ');
    std::string name = line.substr(0, space);
    std::string args = space == std::string::npos ? "{}" : line.substr(space + 1);
    all_ok = run(*dispatcher, name, args) && all_ok;
  }
  return all_ok ? 0 : 1;
}
