// Bodies of the commands over the pages' own entries in the credential store; which entries those are, and
// the reads and writes, are in the security module.
#include "host/command_args.h"
#include "host/command_bodies.h"
#include "security/page_credentials.h"

namespace orvanel::commands {

using nlohmann::ordered_json;

Answer store_credential(CommandContext&, std::string_view command, std::string_view args_json) {
  auto a = read_text_args<3>(command, args_json, {"service", "account", "password"});
  if (!a) return std::unexpected(a.error());
  auto stored = orvanel::store_credential((*a)[0], (*a)[1], (*a)[2]);
  if (!stored) return std::unexpected(stored.error());
  return nullptr;
}

Answer get_credential(CommandContext&, std::string_view command, std::string_view args_json) {
  auto a = read_text_args<2>(command, args_json, {"service", "account"});
  if (!a) return std::unexpected(a.error());
  auto secret = orvanel::get_credential((*a)[0], (*a)[1]);
  if (!secret) return std::unexpected(secret.error());
  return ordered_json(std::move(*secret));
}

Answer delete_credential(CommandContext&, std::string_view command, std::string_view args_json) {
  auto a = read_text_args<2>(command, args_json, {"service", "account"});
  if (!a) return std::unexpected(a.error());
  auto removed = orvanel::delete_credential((*a)[0], (*a)[1]);
  if (!removed) return std::unexpected(removed.error());
  return nullptr;
}

}  // namespace orvanel::commands
