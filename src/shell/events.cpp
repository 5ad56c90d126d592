/*
 * Keeps the pages' event listeners in a map from event name to pairs of listener id and page
 * callback id, under one mutex, and registers the four plugin:event commands. Each command checks
 * its arguments before it calls listen, unlisten or emit. Emit copies the page and the matching
 * listeners while holding the lock and delivers after releasing it, so a slow page never holds the
 * mutex. Each listener gets its own deliver call. Attaching a page also drops every listener,
 * since their callback ids belonged to the page before it.
 */
#include "shell/events.h"

#include <algorithm>
#include <cctype>

namespace orvanel {
namespace {

// A missing `event`, a non-string one and one with a character outside valid_event_name's set all
// get the same error text.
Result<std::string> event_arg(const nlohmann::json& args) {
  const auto it = args.find("event");
  if (it == args.end() || !it->is_string() || !valid_event_name(it->get_ref<const std::string&>())) {
    return fail("invalid args `event`: event names may contain only alphanumeric characters, `-`, `/`, `:` and `_`");
  }
  return it->get<std::string>();
}

// Only a non-negative JSON integer passes; a negative number, a fraction or a numeric string is
// refused.
Result<std::uint64_t> id_arg(const nlohmann::json& args, const char* key) {
  const auto it = args.find(key);
  if (it == args.end() || !it->is_number_unsigned()) return fail(std::string("invalid args `") + key + "`");
  return it->get<std::uint64_t>();
}

}  // namespace

// An empty name is refused before the scan; the cast to unsigned char keeps std::isalnum defined
// for bytes above 0x7F.
bool valid_event_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

void EventHub::install(Bridge& bridge) {
  bridge.add_command("plugin:event|listen", [this](PluginCall call) {
    auto event = event_arg(call.args);
    if (!event) return call.reply(std::unexpected(event.error()));
    auto handler = id_arg(call.args, "handler");
    if (!handler) return call.reply(std::unexpected(handler.error()));
    call.reply(nlohmann::json(listen(*event, *handler)));
  });
  bridge.add_command("plugin:event|unlisten", [this](PluginCall call) {
    auto event = event_arg(call.args);
    if (!event) return call.reply(std::unexpected(event.error()));
    auto id = id_arg(call.args, "eventId");
    if (!id) return call.reply(std::unexpected(id.error()));
    unlisten(*event, *id);
    call.reply(nlohmann::json(nullptr));
  });
  // Unlike the other three, the page's `payload` is optional and goes out as null when absent.
  const auto emit_body = [this](PluginCall call) {
    auto event = event_arg(call.args);
    if (!event) return call.reply(std::unexpected(event.error()));
    emit(*event, call.args.value("payload", nlohmann::json(nullptr)));
    call.reply(nlohmann::json(nullptr));
  };
  // One window: emitting to a target is emitting to all.
  bridge.add_command("plugin:event|emit", emit_body);
  bridge.add_command("plugin:event|emit_to", emit_body);
}

void EventHub::attach(std::shared_ptr<PageConnection> page) {
  std::lock_guard lock(mutex_);
  page_ = std::move(page);
  listeners_.clear();
}

void EventHub::clear() {
  std::lock_guard lock(mutex_);
  listeners_.clear();
}

std::uint64_t EventHub::listen(const std::string& event, std::uint64_t handler) {
  std::lock_guard lock(mutex_);
  // One counter serves every event name, so listener ids are unique across all events and start at
  // 1.
  const std::uint64_t id = next_id_++;
  listeners_[event].push_back({id, handler});
  return id;
}

void EventHub::unlisten(const std::string& event, std::uint64_t event_id) {
  std::lock_guard lock(mutex_);
  const auto it = listeners_.find(event);
  if (it == listeners_.end()) return;
  std::erase_if(it->second, [&](const Listener& l) { return l.event_id == event_id; });
  // An event left with no listeners loses its map entry, so a later emit finds nothing and returns
  // false.
  if (it->second.empty()) listeners_.erase(it);
}

bool EventHub::emit(const std::string& event, const nlohmann::json& payload) {
  std::shared_ptr<PageConnection> page;
  std::vector<Listener> targets;
  {
    std::lock_guard lock(mutex_);
    page = page_;
    if (const auto it = listeners_.find(event); it != listeners_.end()) targets = it->second;
  }
  // With no page attached, nothing is delivered and the result is false even when listeners exist.
  if (!page) return false;
  for (const Listener& l : targets) {
    page->deliver({l.handler}, nlohmann::json{{"event", event}, {"id", l.event_id}, {"payload", payload}});
  }
  return !targets.empty();
}

}  // namespace orvanel
