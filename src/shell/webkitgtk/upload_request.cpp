#include "shell/webkitgtk/upload_request.h"

#include <charconv>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanel {

struct ObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
using Request = std::shared_ptr<WebKitURISchemeRequest>;
using Stream = std::shared_ptr<GInputStream>;

namespace {

struct Piece {
  Request request;
  Stream body;  // null for an empty body
  bool last = false;
};

std::string header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? value : "";
}

std::optional<uint64_t> whole_number(const std::string& text) {
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

std::string unescaped(const std::string& text) {
  char* plain = g_uri_unescape_string(text.c_str(), nullptr);
  std::string out = plain ? plain : "";
  g_free(plain);
  return out;
}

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

// One upload's pieces: the worker's source reads their bodies in index order as they arrive, never waiting
// for one, and each request is answered on the main loop, so that its last reference goes there too. While
// the worker waits for the next piece it holds no thread; a piece that does not come within kPieceWait fails
// this upload alone.
class UploadPieces : public std::enable_shared_from_this<UploadPieces> {
 public:
  UploadPieces(std::string call, std::string origin, UploadRequests::OnMain on_main)
      : call_(std::move(call)), origin_(std::move(origin)), on_main_(std::move(on_main)) {}

  const std::string& call() const { return call_; }

  // Main thread. False when the index was given before.
  bool add(uint64_t index, Piece piece) {
    std::function<void()> wake;
    {
      std::lock_guard lock(mutex_);
      if (index < next_ || waiting_.contains(index) || ended_) return false;
      waiting_.emplace(index, std::move(piece));
      if (index == next_) wake = std::exchange(wake_, nullptr);
    }
    if (wake) wake();
    return true;
  }

  PieceSource source() {
    return PieceSource{
        .read = [self = shared_from_this()](std::span<uint8_t> into) { return self->read(into); },
        .when_more = [self = shared_from_this()](std::function<void()> wake) { self->when_more(std::move(wake)); },
    };
  }

  // Main thread: the call's answer goes to every piece still held.
  void end(const std::string& envelope) {
    std::vector<Piece> held;
    std::function<void()> wake;
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
      if (current_) held.push_back(std::move(*current_));
      current_.reset();
      for (auto& [index, piece] : waiting_) held.push_back(std::move(piece));
      waiting_.clear();
      wake = std::exchange(wake_, nullptr);
    }
    if (wake) wake();
    for (const Piece& piece : held) finish(piece.request.get(), envelope, origin_);
  }

 private:
  // On the worker: the bytes of the current piece, or of the next one when it has come; none when it has not.
  Result<PieceSource::Got> read(std::span<uint8_t> into) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (done_) return PieceSource::Got{.bytes = 0, .end = true};
      if (ended_) return fail("failed to read the upload: it was ended");
      if (!current_) {
        if (late_) return fail("failed to read the upload: its next piece did not arrive");
        auto at = waiting_.find(next_);
        if (at == waiting_.end()) return PieceSource::Got{};
        ++next_;
        current_ = std::move(at->second);
        waiting_.erase(at);
      }
      const Stream body = current_->body;
      gssize n = 0;
      if (body && !into.empty()) {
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
      if (n > 0) return PieceSource::Got{.bytes = static_cast<size_t>(n), .end = false};
      if (!current_) return fail("failed to read the upload: it was ended");
      if (current_->last) {
        done_ = true;  // the last piece waits for the call's answer
        continue;
      }
      on_main_([piece = std::move(*current_), origin = origin_] {
        finish(piece.request.get(), kNextPiece, origin);
      });
      current_.reset();
    }
  }

  // On the worker, after a read found nothing at hand: `wake` runs once the next piece is there, the call has
  // ended, or kPieceWait has passed without it.
  void when_more(std::function<void()> wake) {
    {
      std::lock_guard lock(mutex_);
      if (!ended_ && !waiting_.contains(next_)) {
        wake_ = std::move(wake);
        on_main_([self = shared_from_this(), wait = ++waits_] { self->arm_deadline(wait); });
        return;
      }
    }
    wake();
  }

  // Main thread: a timer for the reader's wait number `wait`, which wakes it late if that wait still goes on.
  void arm_deadline(uint64_t wait) {
    struct Deadline {
      std::shared_ptr<UploadPieces> pieces;
      uint64_t wait;
    };
    g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(kPieceWait.count()),
        [](gpointer data) -> gboolean {
          const auto* deadline = static_cast<Deadline*>(data);
          deadline->pieces->deadline_passed(deadline->wait);
          return G_SOURCE_REMOVE;
        },
        new Deadline{shared_from_this(), wait}, [](gpointer data) { delete static_cast<Deadline*>(data); });
  }

  void deadline_passed(uint64_t wait) {
    std::function<void()> wake;
    {
      std::lock_guard lock(mutex_);
      if (!wake_ || waits_ != wait) return;  // the piece came, or the call ended
      late_ = true;
      wake = std::exchange(wake_, nullptr);
    }
    wake();
  }

  const std::string call_;
  const std::string origin_;
  const UploadRequests::OnMain on_main_;
  std::mutex mutex_;
  std::map<uint64_t, Piece> waiting_;
  std::optional<Piece> current_;
  std::function<void()> wake_;  // the reader's, while it waits for the next piece
  uint64_t waits_ = 0;          // the reader's waits so far
  uint64_t next_ = 0;
  bool done_ = false;   // the last piece was read to its end
  bool ended_ = false;  // the call was answered
  bool late_ = false;   // the next piece did not come in time
};

bool is_upload_request(WebKitURISchemeRequest* request, std::string_view page_origin) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  return method && std::string_view(method) == "POST" && uri.starts_with(page_origin) &&
         uri.substr(page_origin.size()) == kUploadPath;
}

UploadRequests::UploadRequests(const Bridge& bridge, std::shared_ptr<PageConnection> page, std::string page_origin,
                               OnMain on_main)
    : bridge_(bridge),
      page_(std::move(page)),
      origin_(std::move(page_origin)),
      on_main_(std::move(on_main)),
      open_(std::make_shared<Open>()) {}

void UploadRequests::serve(WebKitURISchemeRequest* request) {
  const auto refuse = [&](const char* text) {
    finish(request, reply_envelope(Result<nlohmann::json>(fail(text))), origin_);
  };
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
    piece.last = header(request, "Orvanel-Last") == "1";
  }
  std::string call = unescaped(header(request, "Orvanel-Call"));

  if (open_->ended.contains(id)) return refuse("the upload has ended");
  auto& pieces = open_->arriving[id];
  const bool first = !pieces;
  if (first) pieces = std::make_shared<UploadPieces>(std::move(call), origin_, on_main_);
  if ((!first && call != pieces->call()) || !pieces->add(index, std::move(piece))) {
    return refuse("malformed upload piece");
  }
  if (!first) return;

  ByteProgress taken;
  const auto callback = whole_number(header(request, "Orvanel-Progress"));
  if (page_ && callback) {
    taken = [page = page_, id = *callback](uint64_t bytes) { page->deliver({id}, nlohmann::json(bytes)); };
  }
  bridge_.handle_upload(pieces->call(), pieces->source(), std::move(taken),
                        [open = std::weak_ptr(open_), id, pieces = pieces, on_main = on_main_](std::string envelope) {
                          on_main([open, id, pieces, envelope = std::move(envelope)] {
                            pieces->end(envelope);
                            if (auto still = open.lock()) {
                              still->arriving.erase(id);
                              still->ended.insert(id);
                            }
                          });
                        });
}

}  // namespace orvanel
