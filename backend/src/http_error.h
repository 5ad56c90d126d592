#pragma once
// An answer other than success, as an endpoint or a request's reader throws it.
#include <nlohmann/json.hpp>

#include <string>

namespace orvanel::backend {

using Json = nlohmann::json;

// Written as {"error", "message", "details"?}.
struct HttpError {
  int status;
  std::string code, message;
  Json details = nullptr;
};

inline const HttpError kNulInText{400, "invalid_request", "Text must not contain NUL characters"};

}  // namespace orvanel::backend
