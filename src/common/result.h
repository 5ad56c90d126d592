#pragma once
// Failures are values: every fallible call returns Result<T>; the error becomes one line of text at the
// command boundary.
#include <expected>
#include <string>
#include <utility>

namespace orvanel {

struct Error {
  std::string message;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected<Error>(Error{std::move(message)}); }

// Prefixes the cause's text with a fixed phrase ("Invalid base64 for nonce: " + cause).
inline std::unexpected<Error> fail(std::string_view phrase, const Error& cause) {
  std::string text(phrase);
  text += cause.message;
  return std::unexpected<Error>(Error{std::move(text)});
}

}  // namespace orvanel
