// Bodies of the user-verification commands: whether the desktop can verify the user, and the verification.
#include "host/command_args.h"
#include "host/command_bodies.h"
#include "security/user_verification.h"

namespace orvanel::commands {

using nlohmann::ordered_json;

Answer check_biometric_availability(CommandContext& context, std::string_view, std::string_view) {
  return ordered_json(orvanel::check_biometric_availability(*context.services.verifier));
}

Answer authenticate_biometric(CommandContext& context, std::string_view command, std::string_view args_json) {
  auto a = read_text_args<1>(command, args_json, {"message"});
  if (!a) return std::unexpected(a.error());
  auto verified = orvanel::authenticate_biometric(*context.services.verifier, (*a)[0]);
  if (!verified) return std::unexpected(verified.error());
  return ordered_json(*verified);
}

}  // namespace orvanel::commands
