#pragma once
// The window's upload request: the page POSTs the file itself to kUploadPath of its own origin, with the
// call ({"token","cmd":"save_upload","args"} without `fileBytes`) percent-encoded in the Orvanel-Call
// header and, optionally, a callback id in Orvanel-Progress that is told the bytes taken. The answer is
// the bridge's envelope as JSON.
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string_view>

#include "shell/bridge.h"

namespace orvanel {

inline constexpr std::string_view kUploadPath = "/__upload";

// True for a POST to kUploadPath of `page_origin`.
bool is_upload_request(WebKitURISchemeRequest* request, std::string_view page_origin);

// Hands the request to the bridge; the body is read on a worker and the answer finishes the request on the
// main loop (through `on_main`).
void serve_upload(WebKitURISchemeRequest* request, const Bridge& bridge, std::shared_ptr<PageConnection> page,
                  std::string_view page_origin, std::function<void(std::function<void()>)> on_main);

}  // namespace orvanel
