#pragma once
// The window's upload request: the page POSTs the file to kUploadPath of its own origin in pieces, each a
// request whose body is the piece's bytes, so that neither process holds the whole file. Every piece carries
// the call ({"token","cmd":"save_upload","args"} without `fileBytes`) percent-encoded in the Orvanel-Call
// header, the upload's id (Orvanel-Upload), the piece's index from 0 (Orvanel-Piece) and, on the last one,
// Orvanel-Last: 1; the first may name a callback id in Orvanel-Progress that is told the bytes taken. A
// request without Orvanel-Upload is an upload of one piece. A piece whose bytes were taken is answered
// kNextPiece; the last (or any piece still held when the call ends) gets the bridge's envelope as JSON.
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "shell/bridge.h"

namespace orvanel {

inline constexpr std::string_view kUploadPath = "/__upload";
inline constexpr std::string_view kNextPiece = R"({"ok":true,"next":true})";
// How long an upload waits for its next piece before it ends.
inline constexpr std::chrono::seconds kPieceWait{60};

// True for a POST to kUploadPath of `page_origin`.
bool is_upload_request(WebKitURISchemeRequest* request, std::string_view page_origin);

class UploadPieces;

// The uploads still arriving, by id. Used on the main thread only; the bodies are read on a worker as they
// arrive and every request is finished on the main loop (through `on_main`).
class UploadRequests {
 public:
  using OnMain = std::function<void(std::function<void()>)>;
  UploadRequests(const Bridge& bridge, std::shared_ptr<PageConnection> page, std::string page_origin,
                 OnMain on_main);
  UploadRequests(const UploadRequests&) = delete;
  UploadRequests& operator=(const UploadRequests&) = delete;

  void serve(WebKitURISchemeRequest* request);

 private:
  const Bridge& bridge_;
  std::shared_ptr<PageConnection> page_;
  std::string origin_;
  OnMain on_main_;
  struct Open {
    std::map<std::string, std::shared_ptr<UploadPieces>> arriving;
    // Answered uploads, whose pieces still under way must not start them again (one short id each).
    std::set<std::string> ended;
  };
  std::shared_ptr<Open> open_;
  uint64_t single_ = 0;  // names the uploads of one piece
};

}  // namespace orvanel
