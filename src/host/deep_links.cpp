/*
 * Turns scheme links from the program's arguments into deep-link events for the page.
 * parse_scheme_link checks a text against the configured schemes and puts it into GLib's written
 * form. DeepLinks keeps, under one mutex, the current links, the page document they first reached
 * and a short queue of event payloads. on_second_instance passes a later start's arguments through
 * that rule and a prefix check. send queues each payload and schedules one paced delivery per
 * burst, which drains the queue and records the receiving document. setup_hook registers the
 * scheme and then emits the current links once.
 */
#include "host/deep_links.h"

#include <glib.h>

#include <iterator>
#include <utility>

namespace orvanel {

std::optional<std::string> parse_scheme_link(std::string_view text, const std::vector<std::string>& schemes) {
  const std::string owned(text);
  // With G_URI_FLAGS_ENCODED, percent escapes stay as written in the returned form. A text that
  // does not parse is no link.
  GUri* uri = g_uri_parse(owned.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (uri == nullptr) return std::nullopt;
  std::optional<std::string> written;
  // GLib gives the scheme in lower case, so this compares case-insensitively.
  const std::string scheme = g_uri_get_scheme(uri);
  // The loop stops at the first configured scheme that matches, so a scheme listed twice changes
  // nothing.
  for (const auto& configured : schemes) {
    if (scheme != configured) continue;
    // GLib parses some texts it cannot write back ("orvanel:/.//x"); such a text is no link either.
    if (char* form = g_uri_to_string(uri)) {
      written = form;
      g_free(form);
    }
    break;
  }
  // The URI is released on every path that parsed; `written` already holds its own copy.
  g_uri_unref(uri);
  return written;
}

DeepLinks::DeepLinks(std::vector<std::string> schemes) : schemes_(std::move(schemes)) {}

std::optional<std::string> DeepLinks::accept(const std::vector<std::string>& args) {
  if (args.size() != 2) return std::nullopt;
  auto link = parse_scheme_link(args[1], schemes_);
  if (!link) return std::nullopt;
  std::lock_guard lock(mutex_);
  // A new link replaces the current links and clears the claiming document, so the next document
  // to ask or receive it becomes their owner.
  current_ = {*link};
  current_reached_.reset();
  return link;
}

nlohmann::json DeepLinks::current() const {
  std::lock_guard lock(mutex_);
  if (current_.empty()) return nullptr;
  return current_;
}

nlohmann::json DeepLinks::current_for(std::uint64_t document) {
  std::lock_guard lock(mutex_);
  if (current_.empty()) return nullptr;
  // The first document to ask claims the links. If document 7 asks first, a reload asking as
  // document 8 gets null.
  if (!current_reached_) current_reached_ = document;
  if (*current_reached_ != document) return nullptr;
  return current_;
}

bool DeepLinks::queue(nlohmann::json payload) {
  std::lock_guard lock(mutex_);
  queued_.push_back(std::move(payload));
  // With kKeptLinkEvents at 4, a fifth waiting payload drops the oldest.
  if (queued_.size() > kKeptLinkEvents) queued_.pop_front();
  // Only the first queue() after a take returns true, so a burst gets a single timer.
  return !std::exchange(delivery_pending_, true);
}

std::vector<nlohmann::json> DeepLinks::take_queued() {
  std::lock_guard lock(mutex_);
  std::vector<nlohmann::json> taken(std::make_move_iterator(queued_.begin()), std::make_move_iterator(queued_.end()));
  queued_.clear();
  // The flag is cleared in the same lock as the drain, so a payload queued afterwards schedules a
  // fresh delivery rather than waiting on one that has already run.
  delivery_pending_ = false;
  return taken;
}

void DeepLinks::delivered(const nlohmann::json& payload, std::uint64_t document) {
  std::lock_guard lock(mutex_);
  // Only an unclaimed set of links is claimed, and only by a payload equal to them as an array;
  // other payloads reaching a page claim nothing.
  if (!current_reached_ && !current_.empty() && payload == nlohmann::json(current_)) current_reached_ = document;
}

namespace {

void send(DeepLinks& links, nlohmann::json payload, const ShellSeams& seams) {
  if (!links.queue(std::move(payload))) return;
  // The task holds `links` by reference and copies `emit`, so `links` must outlive the delay but
  // `seams` need not.
  seams.later(kLinkPace, [&links, emit = seams.emit] {
    for (const auto& queued : links.take_queued()) {
      // When no document listens, the payload is dropped and nothing is claimed.
      if (auto document = emit(kDeepLinkEvent, queued)) links.delivered(queued, *document);
    }
  });
}

}  // namespace

void on_second_instance(DeepLinks& links, const std::vector<std::string>& args, const std::string&,
                        const ShellSeams& seams) {
  // An argument accepted here that also begins with kLinkPrefix is queued twice: once in the
  // parser's form and once as it came. The prefix check also looks at args[0].
  if (auto link = links.accept(args)) send(links, nlohmann::json::array({*link}), seams);
  for (const auto& arg : args) {
    if (arg.starts_with(kLinkPrefix)) {
      send(links, nlohmann::json::array({arg}), seams);
      break;
    }
  }
  // The window is focused whether or not any link was found.
  seams.focus_main();
}

Result<void> setup_hook(DeepLinks& links, const std::function<Result<void>()>& register_scheme,
                        const ShellSeams& seams) {
  // A registration failure is returned before anything is emitted.
  if (auto registered = register_scheme(); !registered) return registered;
  const auto current = links.current();
  // current() gives null when there are no links, so the array check skips the emit.
  if (current.is_array() && !current.empty()) {
    if (auto document = seams.emit(kDeepLinkEvent, current)) links.delivered(current, *document);
  }
  return {};
}

}  // namespace orvanel
