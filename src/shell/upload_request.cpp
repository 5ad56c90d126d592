/*
 * Serves the page's upload POSTs, where each request is one piece of an upload. The pieces of an
 * upload are keyed by the Orvanel-Upload header, or by a counter when it is absent, and gathered
 * in an UploadPieces. The first piece to arrive starts the bridge's upload call with a source that
 * a worker reads. That source answers each drained non-last piece with kNextPiece. The call's
 * answer, posted to the main loop, answers the pieces still held and marks the upload ended, so
 * later pieces are refused.
 */
#include "shell/upload_request.h"

#include <charconv>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvanel {

// Deleter for GObject references held by smart pointers; null is allowed.
struct ObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
using Request = std::shared_ptr<WebKitURISchemeRequest>;
using Stream = std::shared_ptr<GInputStream>;

namespace {

// One POST of an upload, holding its own reference to the request so that it can be answered after
// serve returns.
struct Piece {
  Request request;
  Stream body;  // null for an empty body
  bool last = false;
};

// The named request header, or an empty string when the request has no headers or lacks this one,
// so an empty header reads the same as a missing one.
std::string header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? value : "";
}

// Parses the whole text as a decimal number: "12" gives 12, while "", "12a", "-1" or a value
// beyond 2^64-1 give nullopt.
std::optional<uint64_t> whole_number(const std::string& text) {
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// Percent-decodes the text; when decoding fails the result is an empty string.
std::string unescaped(const std::string& text) {
  char* plain = g_uri_unescape_string(text.c_str(), nullptr);
  std::string out = plain ? plain : "";
  g_free(plain);
  return out;
}

// Answers `request` with 200 and the envelope as JSON, allowed to the page's origin; g_bytes_new
// copies the envelope, so the caller's text need not outlive the response.
void finish(WebKitURISchemeRequest* request, std::string_view envelope, const std::string& page_origin) {
  GBytes* bytes = g_bytes_new(envelope.data(), envelope.size());
  std::unique_ptr<GInputStream, ObjectUnref> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  std::unique_ptr<WebKitURISchemeResponse, ObjectUnref> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(envelope.size())));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "application/json");
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", page_origin.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

// One upload's pieces: the worker's source reads their bodies in index order as they arrive, and each
// request is answered on the main loop, so that its last reference goes there too.
class UploadPieces : public std::enable_shared_from_this<UploadPieces> {
 public:
  UploadPieces(std::string call, std::string origin, UploadRequests::OnMain on_main)
      : call_(std::move(call)), origin_(std::move(origin)), on_main_(std::move(on_main)) {}

  const std::string& call() const { return call_; }

  // Main thread. False when the index was given before.
  bool add(uint64_t index, Piece piece) {
    {
      std::lock_guard lock(mutex_);
      // An index below next_ was already read, one in waiting_ is a duplicate, and no piece is
      // taken once the call is answered.
      if (index < next_ || waiting_.contains(index) || ended_) return false;
      waiting_.emplace(index, std::move(piece));
    }
    // Wakes a worker in read() that waits for this index.
    arrived_.notify_all();
    return true;
  }

  ByteSource source() {
    // The source owns a reference to these pieces, so the worker can keep reading after serve's
    // map entry is erased.
    return [self = shared_from_this()](std::span<uint8_t> into) { return self->read(into); };
  }

  // Main thread: the call's answer goes to every piece still held.
  void end(const std::string& envelope) {
    std::vector<Piece> held;
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
      // The last piece stays in current_ after it is read, so its request receives the call's
      // answer here, as does every piece still waiting.
      if (current_) held.push_back(std::move(*current_));
      current_.reset();
      for (auto& [index, piece] : waiting_) held.push_back(std::move(piece));
      waiting_.clear();
    }
    arrived_.notify_all();
    for (const Piece& piece : held) finish(piece.request.get(), envelope, origin_);
  }

 private:
  // On the worker: blocks for the next piece and for the bytes of the current one.
  Result<size_t> read(std::span<uint8_t> into) {
    // A zero-length buffer returns 0 without taking a piece.
    if (into.empty()) return size_t{0};
    std::unique_lock lock(mutex_);
    for (;;) {
      if (done_) return size_t{0};
      if (!current_) {
        // Waits up to kPieceWait for the piece numbered next_; a timeout, or an answer that came
        // first, fails the read.
        if (!arrived_.wait_for(lock, kPieceWait, [this] { return ended_ || waiting_.contains(next_); }) || ended_) {
          return fail("failed to read the upload: its next piece did not arrive");
        }
        // Pieces are consumed strictly in index order, whatever order their requests came in: with
        // 0 and 2 waiting, 2 is taken only after 1 arrives.
        auto at = waiting_.find(next_++);
        current_ = std::move(at->second);
        waiting_.erase(at);
      }
      const Stream body = current_->body;
      // A null body counts as a piece that is empty at once.
      gssize n = 0;
      if (body) {
        // The lock is released during the read so that add() and end() on the main thread are not
        // held up by a slow stream.
        lock.unlock();
        GError* error = nullptr;
        n = g_input_stream_read(body.get(), into.data(), into.size(), nullptr, &error);
        lock.lock();
        if (n < 0) {
          std::string text = "failed to read the upload: ";
          text += error ? error->message : "unknown error";
          g_clear_error(&error);
          return fail(text);
        }
      }
      if (n > 0) return static_cast<size_t>(n);
      // end() may have taken the piece while the lock was released.
      if (!current_) return fail("failed to read the upload: it was ended");
      if (current_->last) {
        done_ = true;  // the last piece waits for the call's answer
        continue;
      }
      // A drained non-last piece is answered with kNextPiece on the main loop so the page sends
      // the next one. Example: with pieces 0 and 1 (last), 0 is drained and answered kNextPiece; 1
      // is drained, done_ is set and read returns 0, and 1 waits for end().
      on_main_([piece = std::move(*current_), origin = origin_] {
        finish(piece.request.get(), kNextPiece, origin);
      });
      current_.reset();
    }
  }

  const std::string call_;
  const std::string origin_;
  const UploadRequests::OnMain on_main_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  // Arrived pieces not yet read, ordered by index.
  std::map<uint64_t, Piece> waiting_;
  // The piece being read; after the last one it stays here until end() answers it.
  std::optional<Piece> current_;
  // Index of the next piece the worker will read.
  uint64_t next_ = 0;
  bool done_ = false;   // the last piece was read to its end
  bool ended_ = false;  // the call was answered
};

// Matches only the exact path: a query or fragment after kUploadPath makes it false.
bool is_upload_request(WebKitURISchemeRequest* request, std::string_view page_origin) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  return method && std::string_view(method) == "POST" && uri.starts_with(page_origin) &&
         uri.substr(page_origin.size()) == kUploadPath;
}

// open_ is shared so the answer callback can hold it weakly and skip its bookkeeping once this
// object is gone.
UploadRequests::UploadRequests(const Bridge& bridge, std::shared_ptr<PageConnection> page, std::string page_origin,
                               OnMain on_main)
    : bridge_(bridge),
      page_(std::move(page)),
      origin_(std::move(page_origin)),
      on_main_(std::move(on_main)),
      open_(std::make_shared<Open>()) {}

void UploadRequests::serve(WebKitURISchemeRequest* request) {
  // Answers this request at once with an error envelope.
  const auto refuse = [&](const char* text) {
    finish(request, reply_envelope(Result<nlohmann::json>(fail(text))), origin_);
  };
  // Without Orvanel-Upload, the request is a whole upload on its own: index 0 and last.
  Piece piece{.request = Request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), ObjectUnref()),
              .body = Stream(webkit_uri_scheme_request_get_http_body(request), ObjectUnref()),
              .last = true};
  std::string id = header(request, "Orvanel-Upload");
  uint64_t index = 0;
  if (id.empty()) {
    id = "\n" + std::to_string(single_++);  // no page-given id holds a line break
  } else {
    const auto given = whole_number(header(request, "Orvanel-Piece"));
    if (!given) return refuse("malformed upload piece");
    index = *given;
    // Only the exact value "1" marks the last piece.
    piece.last = header(request, "Orvanel-Last") == "1";
  }
  std::string call = unescaped(header(request, "Orvanel-Call"));

  // An answered upload takes no more pieces, even with a fresh index.
  if (open_->ended.contains(id)) return refuse("the upload has ended");
  auto& pieces = open_->arriving[id];
  // The first request to arrive for an id starts the call, whatever its index; later ones must
  // repeat the same Orvanel-Call text and carry an index not yet given.
  const bool first = !pieces;
  if (first) pieces = std::make_shared<UploadPieces>(std::move(call), origin_, on_main_);
  if ((!first && call != pieces->call()) || !pieces->add(index, std::move(piece))) {
    return refuse("malformed upload piece");
  }
  // Later pieces only feed the source of the call already running.
  if (!first) return;

  ByteProgress taken;
  // The progress callback id is read from the first piece only.
  const auto callback = whole_number(header(request, "Orvanel-Progress"));
  if (page_ && callback) {
    taken = [page = page_, id = *callback](uint64_t bytes) { page->deliver({id}, nlohmann::json(bytes)); };
  }
  bridge_.handle_upload(pieces->call(), pieces->source(), std::move(taken),
                        [open = std::weak_ptr(open_), id, pieces = pieces, on_main = on_main_](std::string envelope) {
                          // The bridge's answer is handled on the main loop, where serve and add()
                          // run, so that end() and the bookkeeping run there too.
                          on_main([open, id, pieces, envelope = std::move(envelope)] {
                            pieces->end(envelope);
                            // When the UploadRequests is gone the bookkeeping is skipped, while
                            // the captured pieces still answer their requests.
                            if (auto still = open.lock()) {
                              still->arriving.erase(id);
                              still->ended.insert(id);
                            }
                          });
                        });
}

}  // namespace orvanel
