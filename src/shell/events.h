#pragma once
// Events from the host to the pages: the pages register listeners through plugin:event|listen, the host (or
// a page, through plugin:event|emit) emits by name, and each listener's callback runs with
// {event, id, payload}.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/bridge.h"

namespace orvanel {

class EventHub {
 public:
  // Adds plugin:event|listen, unlisten, emit and emit_to to the bridge.
  void install(Bridge& bridge);

  // The page that runs the listeners' callbacks. clear() drops every listener: the window calls it when a
  // new document replaces the page whose callbacks they were.
  void attach(std::shared_ptr<PageConnection> page);
  void clear();

  // Sends the event to every listener of that name; false when there is none. Any thread.
  bool emit(const std::string& event, const nlohmann::json& payload);

  // listen/unlisten as the bridge runs them (exposed for tests).
  std::uint64_t listen(const std::string& event, std::uint64_t handler);
  void unlisten(const std::string& event, std::uint64_t event_id);

 private:
  struct Listener {
    std::uint64_t event_id;
    std::uint64_t handler;
  };
  std::mutex mutex_;
  std::shared_ptr<PageConnection> page_;
  std::map<std::string, std::vector<Listener>> listeners_;
  std::uint64_t next_id_ = 1;
};

// Event names as the pages may use them: letters, digits, "-", "/", ":" and "_".
bool valid_event_name(std::string_view name);

}  // namespace orvanel
