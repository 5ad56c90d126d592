// Bodies of the section, credential and user-verification commands: argument reading and the JSON form of
// the answers; the work itself is in the security module.
#include "host/command_args.h"
#include "host/command_bodies.h"
#include "security/page_credentials.h"
#include "security/sections.h"
#include "security/user_verification.h"

namespace orvanel::commands {

namespace {

using nlohmann::ordered_json;

// Writes the sealed section's four fields under the JSON names the caller reads back. The
// encrypted text and `encrypted_dek` each have their own nonce field.
ordered_json to_json(const EncryptedSection& section) {
  ordered_json out = ordered_json::object();
  out["encrypted_data"] = section.encrypted_data;
  out["nonce"] = section.nonce;
  out["encrypted_dek"] = section.encrypted_dek;
  out["dek_nonce"] = section.dek_nonce;
  return out;
}

// Puts the plaintext in an object under `plaintext` instead of answering with a bare JSON string.
ordered_json to_json(const DecryptedSection& section) {
  ordered_json out = ordered_json::object();
  out["plaintext"] = section.plaintext;
  return out;
}

// Answers only the newly sealed `encrypted_dek`, with no nonce field beside it.
ordered_json to_json(const SharedDek& dek) {
  ordered_json out = ordered_json::object();
  out["encrypted_dek"] = dek.encrypted_dek;
  return out;
}

// Turns a module result into an answer. A failure passes through unchanged, and a success goes
// through whichever `to_json` overload matches T, so a result type without one does not compile.
template <typename T>
Answer answer(Result<T> result) {
  if (!result) return std::unexpected(result.error());
  return to_json(*result);
}

}  // namespace

// One argument in; all four fields of the sealed result come back.
Answer encrypt_section_for_storage(CommandContext&, std::string_view command, std::string_view args_json) {
  auto a = read_text_args<1>(command, args_json, {"sectionData"});
  if (!a) return std::unexpected(a.error());
  return answer(orvanel::encrypt_section_for_storage((*a)[0]));
}

// The names are read in the order listed and handed on by position, so this list's order has to
// match the parameter order of the module function.
Answer encrypt_section_with_key(CommandContext&, std::string_view command, std::string_view args_json) {
  auto a = read_text_args<3>(command, args_json, {"sectionData", "encryptedDek", "dekNonce"});
  if (!a) return std::unexpected(a.error());
  return answer(orvanel::encrypt_section_with_key((*a)[0], (*a)[1], (*a)[2]));
}

// Its four arguments are the fields that `to_json(EncryptedSection)` writes, under camel-case
// names.
Answer decrypt_section_from_storage(CommandContext&, std::string_view command, std::string_view args_json) {
  auto a = read_text_args<4>(command, args_json, {"encryptedData", "nonce", "encryptedDek", "dekNonce"});
  if (!a) return std::unexpected(a.error());
  return answer(orvanel::decrypt_section_from_storage((*a)[0], (*a)[1], (*a)[2], (*a)[3]));
}

// Answers with the same `plaintext` object as section decryption.
Answer decrypt_suggestion(CommandContext&, std::string_view command, std::string_view args_json) {
  auto a = read_text_args<4>(command, args_json, {"encryptedSuggestion", "nonce", "encryptedDek", "dekNonce"});
  if (!a) return std::unexpected(a.error());
  return answer(orvanel::decrypt_suggestion((*a)[0], (*a)[1], (*a)[2], (*a)[3]));
}

// Answers only the newly sealed key, through the `SharedDek` overload.
Answer encrypt_dek_for_sharing(CommandContext&, std::string_view command, std::string_view args_json) {
  auto a = read_text_args<3>(command, args_json, {"encryptedDek", "dekNonce", "recipientPublicKey"});
  if (!a) return std::unexpected(a.error());
  return answer(orvanel::encrypt_dek_for_sharing((*a)[0], (*a)[1], (*a)[2]));
}

// Takes `ownerPublicKey` in the place where the stored-section decrypt takes `dekNonce`.
Answer decrypt_shared_section(CommandContext&, std::string_view command, std::string_view args_json) {
  auto a = read_text_args<4>(command, args_json, {"encryptedData", "nonce", "encryptedDek", "ownerPublicKey"});
  if (!a) return std::unexpected(a.error());
  return answer(orvanel::decrypt_shared_section((*a)[0], (*a)[1], (*a)[2], (*a)[3]));
}

Answer encrypt_suggestion(CommandContext&, std::string_view command, std::string_view args_json) {
  auto a = read_text_args<3>(command, args_json, {"suggestionData", "encryptedDek", "ownerPublicKey"});
  if (!a) return std::unexpected(a.error());
  return answer(orvanel::encrypt_suggestion((*a)[0], (*a)[1], (*a)[2]));
}

// On success it answers JSON null; a store failure passes through unchanged.
Answer store_credential(CommandContext&, std::string_view command, std::string_view args_json) {
  auto a = read_text_args<3>(command, args_json, {"service", "account", "password"});
  if (!a) return std::unexpected(a.error());
  auto stored = orvanel::store_credential((*a)[0], (*a)[1], (*a)[2]);
  if (!stored) return std::unexpected(stored.error());
  return nullptr;
}

// The secret is moved into the answer, and failures pass through unchanged.
Answer get_credential(CommandContext&, std::string_view command, std::string_view args_json) {
  auto a = read_text_args<2>(command, args_json, {"service", "account"});
  if (!a) return std::unexpected(a.error());
  auto secret = orvanel::get_credential((*a)[0], (*a)[1]);
  if (!secret) return std::unexpected(secret.error());
  return ordered_json(std::move(*secret));
}

// On success it answers JSON null, as storing does.
Answer delete_credential(CommandContext&, std::string_view command, std::string_view args_json) {
  auto a = read_text_args<2>(command, args_json, {"service", "account"});
  if (!a) return std::unexpected(a.error());
  auto removed = orvanel::delete_credential((*a)[0], (*a)[1]);
  if (!removed) return std::unexpected(removed.error());
  return nullptr;
}

// Takes no arguments and has no failure path here: whatever the verifier reports is converted
// straight to JSON. `services.verifier` is dereferenced without a check, so it has to be set.
Answer check_biometric_availability(CommandContext& context, std::string_view, std::string_view) {
  return ordered_json(orvanel::check_biometric_availability(*context.services.verifier));
}

// The `message` text goes to the verifier, and its outcome is returned as JSON; a failure passes
// through unchanged.
Answer authenticate_biometric(CommandContext& context, std::string_view command, std::string_view args_json) {
  auto a = read_text_args<1>(command, args_json, {"message"});
  if (!a) return std::unexpected(a.error());
  auto verified = orvanel::authenticate_biometric(*context.services.verifier, (*a)[0]);
  if (!verified) return std::unexpected(verified.error());
  return ordered_json(*verified);
}

}  // namespace orvanel::commands
