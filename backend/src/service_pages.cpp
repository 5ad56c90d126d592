// The two answers that are not the JSON API's: the health check, and the sign-in callback page's files.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "request_reading.h"
#include "service_internal.h"

namespace orvanel::backend {
namespace {

constexpr auto kHealthInterval = std::chrono::seconds(1);
constexpr auto kHealthStale = std::chrono::seconds(2);

const char* mime_type(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json") return "application/json";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".woff2") return "font/woff2";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace

// Ok while the database takes writes. The write is tried once a second on a thread of its own, so that a
// health check never waits behind other writers: a database whose last write went through longer ago than the
// bound is unavailable, also while the write still waits.
void Service::health(Call& call) {
  auto written = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(health_written_.load()));
  if (std::chrono::steady_clock::now() - written <= kHealthStale) return send_json(call, 200, {{"status", "ok"}});
  call.res.set_header("Retry-After", kRetryAfterSeconds);
  send_json(call, 503, {{"status", "unavailable"}});
}

void Service::watch_health() {
  std::unique_lock lock(sweep_mutex_);
  while (!stopping_) {
    lock.unlock();
    try {
      store_.check_writable();
      health_written_ = std::chrono::steady_clock::now().time_since_epoch().count();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "orvanel-backend: health check failed: %s\n", e.what());
    }
    lock.lock();
    sweep_cv_.wait_for(lock, kHealthInterval, [this] { return stopping_; });
  }
}

void Service::callback_page(Call& call) {
  if (settings_.callback_dir.empty()) throw HttpError{404, "not_found", "Not found"};
  namespace fs = std::filesystem;
  std::vector<std::string> segments = split_on(raw_path(call.req), '/');
  fs::path file = settings_.callback_dir;
  if (segments.size() == 2) {
    file /= "index.html";
  } else {
    for (size_t i = 2; i < segments.size(); ++i) {
      std::string part = percent_decode(segments[i], false);
      // Only plain names below the folder: no "..", no hidden files, no separators smuggled in encoded.
      if (part.empty() || part[0] == '.' || part.find('/') != std::string::npos ||
          part.find('\\') != std::string::npos || part.find('\0') != std::string::npos)
        throw HttpError{404, "not_found", "Not found"};
      file /= part;
    }
  }
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) throw HttpError{404, "not_found", "Not found"};
  std::ifstream in(file, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  call.res.status = 200;
  call.res.set_content(std::move(content), mime_type(file));
  call.res.set_header("Referrer-Policy", "no-referrer");
  call.res.set_header("Content-Security-Policy",
                      "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                      "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
}

}  // namespace orvanel::backend
