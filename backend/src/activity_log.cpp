#include "activity_log.h"

#include "common/uuid.h"

namespace orvanel::backend {

void write_event(Sql& sql, const Actor& actor, std::string_view event_type, const nlohmann::json& metadata,
                 int64_t now) {
  sql.query(
      "INSERT INTO activity (id, user_id, event_type, metadata, ip_address, created_at) "
      "VALUES ($1, $2, $3, $4, $5, $6)",
      {new_uuid_v4(), actor.user_id, std::string(event_type),
       metadata.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
       actor.ip.empty() ? Param{nullptr} : Param{actor.ip}, now});
}

void ActivityLog::record(const Actor& actor, std::string_view event_type, const nlohmann::json& metadata) {
  int64_t t = now();
  db_.transact(Access::write, [&](Sql& sql) { write_event(sql, actor, event_type, metadata, t); });
}

std::vector<ActivityItem> ActivityLog::activity(const std::string& user_id, int limit) {
  std::vector<ActivityItem> out;
  db_.transact(Access::read, [&](Sql& sql) {
    auto rows = sql.query(
        "SELECT id, event_type, metadata, ip_address, created_at FROM activity WHERE user_id = $1 "
        "ORDER BY created_at DESC, id DESC LIMIT $2",
        {user_id, int64_t{limit}});
    for (const Row& r : rows) {
      auto meta = nlohmann::json::parse(r.text(2), nullptr, false);
      if (meta.is_discarded() || !meta.is_object()) meta = nlohmann::json::object();
      out.push_back({r.text(0), r.text(1), std::move(meta), r.optional_text(3), r.integer(4)});
    }
  });
  return out;
}

bool ActivityLog::known_address(const std::string& user_id, const std::string& ip) {
  bool known = false;
  db_.transact(Access::read, [&](Sql& sql) {
    known = !sql.query("SELECT 1 FROM activity WHERE user_id = $1 AND ip_address = $2 "
                       "AND event_type IN ('register', 'login', 'oauth_login') LIMIT 1",
                       {user_id, ip})
                 .empty();
  });
  return known;
}

}  // namespace orvanel::backend
