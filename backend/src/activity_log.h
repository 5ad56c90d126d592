#pragma once
// Each account's history: what was done to or by it, when, and from which client address. The other parts of
// the store write their entries inside their own transactions, so that a change and its entry stand together.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store_part.h"

namespace orvanel::backend {

// Who performs an action, for the activity log.
struct Actor {
  std::string user_id;
  std::string ip;
};

struct ActivityItem {
  std::string id, event_type;
  nlohmann::json metadata;
  std::optional<std::string> ip_address;
  int64_t created_at = 0;
};

// Adds an entry to `actor`'s history within the caller's transaction; no address is kept when `actor.ip` is
// empty.
void write_event(Sql& sql, const Actor& actor, std::string_view event_type, const nlohmann::json& metadata,
                 int64_t now);

class ActivityLog : StorePart {
 public:
  ActivityLog(Database& db, Clock clock) : StorePart(db, std::move(clock)) {}

  void record(const Actor& actor, std::string_view event_type, const nlohmann::json& metadata);
  // The account's newest entries first.
  std::vector<ActivityItem> activity(const std::string& user_id, int limit);
  // Whether the account was made or signed in to from that client address (its activity still shows it).
  bool known_address(const std::string& user_id, const std::string& ip);
};

}  // namespace orvanel::backend
