#include "section_store.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "account_store.h"
#include "common/uuid.h"

namespace orvanel::backend {

Outcome SectionStore::share(const Actor& actor, const std::string& recipient_id, const std::string& recipient_email,
                            const std::string& role, const std::vector<ShareItem>& items) {
  Outcome outcome = Outcome::ok;
  int64_t t = now();
  struct Failed {};
  try {
    db_.transact(Access::write, [&](Sql& sql) {
      for (const ShareItem& item : items) {
        SectionRole mine = role_in(sql, item.section_id, actor.user_id);
        outcome = allow(mine, {SectionRole::owner});
        if (outcome != Outcome::ok) throw Failed{};
        auto name = sql.query("SELECT section_name FROM sections WHERE id = $1", {item.section_id}).at(0).text(0);
        // A second share of the same section to the same person replaces the open share's role and key.
        sql.query(
            "INSERT INTO shares (id, section_id, recipient_id, role, encrypted_dek, created_at, revoked) "
            "VALUES ($1, $2, $3, $4, $5, $6, 0) "
            "ON CONFLICT (section_id, recipient_id) WHERE revoked = 0 "
            "DO UPDATE SET role = excluded.role, encrypted_dek = excluded.encrypted_dek",
            {new_uuid_v4(), item.section_id, recipient_id, role, item.encrypted_dek, t});
        write_event(sql, actor, "section_share", {{"sectionName", name}, {"email", recipient_email}}, t);
      }
    });
  } catch (const Failed&) {
  }
  return outcome;
}

std::vector<SharedSection> SectionStore::shared_with(const std::string& user_id, const std::optional<PageKey>& after,
                                                    size_t limit) {
  std::vector<SharedSection> out;
  db_.transact(Access::read, [&](Sql& sql) {
    // Without a key the page starts at the first share: before any time there is.
    int64_t at = after ? after->major : std::numeric_limits<int64_t>::min();
    std::string id = after ? after->minor : "";
    auto rows = sql.query(
        "SELECT sh.id, sh.section_id, s.section_name, u.email, sh.role, s.version, sh.encrypted_dek, sh.created_at "
        "FROM shares sh JOIN sections s ON s.id = sh.section_id JOIN users u ON u.id = s.owner_id "
        "WHERE sh.recipient_id = $1 AND sh.revoked = 0 AND (sh.created_at, sh.id) > ($2, $3) "
        "ORDER BY sh.created_at, sh.id LIMIT $4",
        {user_id, at, id, static_cast<int64_t>(limit)});
    out.reserve(rows.size());
    for (const Row& r : rows)
      out.push_back({r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.integer(5), r.text(6), r.integer(7)});
  });
  return out;
}

Outcome SectionStore::decline_share(const std::string& recipient_id, const std::string& share_id) {
  Outcome outcome = Outcome::ok;
  db_.transact(Access::write, [&](Sql& sql) {
    sql.query("DELETE FROM shares WHERE id = $1 AND recipient_id = $2 AND revoked = 0", {share_id, recipient_id});
    if (sql.changes() == 0) outcome = Outcome::not_found;
  });
  return outcome;
}

std::vector<OutgoingShare> SectionStore::outgoing_shares(const std::string& owner_id) {
  // Each recipient's standing share of each name, in the order the shares were made. Picked and ordered here
  // rather than by the statement: a window and two sorts over the rows cost either engine several times the
  // join itself, and ids compare byte by byte.
  struct Candidate {
    OutgoingShare share;
    std::string recipient_id;
    int64_t section_updated_at = 0, section_created_at = 0;
  };
  std::vector<Candidate> all;
  db_.transact(Access::read, [&](Sql& sql) {
    auto rows = sql.query(
        "SELECT u.email, sh.id, sh.section_id, s.section_name, sh.role, sh.revoked, sh.created_at, sh.recipient_id, "
        "s.updated_at, s.created_at FROM shares sh JOIN sections s ON s.id = sh.section_id "
        "JOIN users u ON u.id = sh.recipient_id WHERE s.owner_id = $1",
        {owner_id});
    all.reserve(rows.size());
    for (const Row& r : rows)
      all.push_back({{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.integer(5) != 0, r.integer(6)},
                     r.text(7),
                     r.integer(8),
                     r.integer(9)});
  });
  // A recipient's shares of a name together, the standing one first (kStandingShareOrder).
  std::ranges::sort(all, [](const Candidate& a, const Candidate& b) {
    return std::tie(a.recipient_id, a.share.section_name, a.share.revoked, b.section_updated_at, b.section_created_at,
                    b.share.section_id, b.share.created_at, b.share.share_id) <
           std::tie(b.recipient_id, b.share.section_name, b.share.revoked, a.section_updated_at, a.section_created_at,
                    a.share.section_id, a.share.created_at, a.share.share_id);
  });
  auto passed_over = std::ranges::unique(
      all, {}, [](const Candidate& c) { return std::tie(c.recipient_id, c.share.section_name); });
  all.erase(passed_over.begin(), passed_over.end());
  std::vector<OutgoingShare> out;
  out.reserve(all.size());
  for (Candidate& c : all) out.push_back(std::move(c.share));
  std::ranges::sort(out, {}, [](const OutgoingShare& s) { return std::tie(s.created_at, s.share_id); });
  return out;
}

Outcome SectionStore::revoke_share(const Actor& actor, const std::string& share_id, const std::optional<std::string>& reason) {
  Outcome outcome = Outcome::ok;
  int64_t t = now();
  db_.transact(Access::write, [&](Sql& sql) {
    auto rows = sql.query(
        "SELECT s.owner_id, sh.recipient_id, s.section_name, u.email FROM shares sh "
        "JOIN sections s ON s.id = sh.section_id JOIN users u ON u.id = sh.recipient_id WHERE sh.id = $1",
        {share_id});
    if (rows.empty()) {
      outcome = Outcome::not_found;
      return;
    }
    const Row& r = rows[0];
    if (r.text(0) != actor.user_id) {
      outcome = r.text(1) == actor.user_id ? Outcome::forbidden : Outcome::not_found;
      return;
    }
    // Shares follow the name, and an upload re-keys them by name: every copy's open share of the recipient
    // ends, or a later upload would carry one onto the current copy.
    sql.query(
        "UPDATE shares SET revoked = 1, revoked_at = $1, revoke_reason = $2 WHERE revoked = 0 AND recipient_id = $3 "
        "AND section_id IN (SELECT id FROM sections WHERE owner_id = $4 AND section_name = $5)",
        {t, reason ? Param{*reason} : Param{nullptr}, r.text(1), actor.user_id, r.text(2)});
    if (sql.changes() == 0) return;
    // The revoked recipient holds the data keys: later versions need one they never held.
    sql.query("UPDATE sections SET key_retired = 1 WHERE owner_id = $1 AND section_name = $2",
              {actor.user_id, r.text(2)});
    write_event(sql, actor, "share_revoke", {{"sectionName", r.text(2)}, {"email", r.text(3)}}, t);
  });
  return outcome;
}

Outcomes<std::string> SectionStore::suggest(const Actor& actor, const std::string& section_id, const std::string& data,
                                            const std::string& nonce) {
  Outcomes<std::string> result;
  int64_t t = now();
  db_.transact(Access::write, [&](Sql& sql) {
    result.outcome = allow(role_in(sql, section_id, actor.user_id), {SectionRole::suggester, SectionRole::editor});
    if (result.outcome != Outcome::ok) return;
    // The row lock orders suggestions on the section, so that the bound below holds for two at once.
    sql.query("UPDATE sections SET version = version WHERE id = $1", {section_id});
    auto rows = sql.query(
        "SELECT s.section_name, s.version, u.email, u.id FROM sections s JOIN users u ON u.id = s.owner_id "
        "WHERE s.id = $1",
        {section_id});
    if (rows.empty()) {  // deleted with its owner's account since the role was read
      result.outcome = Outcome::not_found;
      return;
    }
    const Row& r = rows[0];
    auto pending = sql.query(
        "SELECT COUNT(*) FROM suggestions WHERE section_id = $1 AND suggester_id = $2 AND state = 'pending'",
        {section_id, actor.user_id});
    if (pending.at(0).integer(0) >= kMaxPendingSuggestions) {
      result.outcome = Outcome::limited;
      return;
    }
    result.value = new_uuid_v4();
    sql.query(
        "INSERT INTO suggestions (id, section_id, suggester_id, base_version, encrypted_data, nonce, created_at) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7)",
        {result.value, section_id, actor.user_id, r.integer(1), data, nonce, t});
    Ledger ledger(r.text(3));
    ledger.add(actor.user_id, static_cast<int64_t>(data.size() + nonce.size()));  // the suggester's bytes
    ledger.settle(sql, storage_limit_);
    write_event(sql, actor, "suggestion_create", {{"sectionName", r.text(0)}, {"email", r.text(2)}}, t);
    write_owner_event(sql, actor, r.text(3), "suggestion_create", r.text(0), t);
  });
  return result;
}

Outcomes<SuggestionPage> SectionStore::pending_suggestions(const std::string& section_id, const std::string& owner_id,
                                                          const std::optional<PageKey>& after, size_t limit,
                                                          int64_t max_bytes) {
  Outcomes<SuggestionPage> result;
  db_.transact(Access::read, [&](Sql& sql) {
    result.outcome = allow(role_in(sql, section_id, owner_id), {SectionRole::owner});
    // Whoever is not the owner learns nothing, not even that the section exists.
    if (result.outcome != Outcome::ok) {
      result.outcome = Outcome::not_found;
      return;
    }
    // Listed whatever became of the suggester's share: a revoked suggester's proposal still awaits a decision.
    // The page is chosen by sizes first, so that no more content than a page is read.
    int64_t at = after ? after->major : std::numeric_limits<int64_t>::max();
    std::string id = after ? after->minor : "";
    auto rows = sql.query(
        "SELECT g.id, g.section_id, g.base_version, LENGTH(g.encrypted_data) + LENGTH(g.nonce), "
        "(SELECT LENGTH(v.encrypted_data) + LENGTH(v.nonce) FROM section_versions v "
        " WHERE v.section_id = g.section_id AND v.version = g.base_version) "
        "FROM sections s JOIN sections c ON c.owner_id = s.owner_id AND c.section_name = s.section_name "
        "JOIN suggestions g ON g.section_id = c.id AND g.state = 'pending' "
        "WHERE s.id = $1 AND (g.created_at, g.id) < ($2, $3) "
        "ORDER BY g.created_at DESC, g.id DESC LIMIT $4",
        {section_id, at, id, static_cast<int64_t>(limit + 1)});
    std::vector<std::string> chosen;
    std::set<std::pair<std::string, int64_t>> bases;
    int64_t bytes = 0;
    for (const Row& r : rows) {
      std::pair<std::string, int64_t> base{r.text(1), r.integer(2)};
      int64_t more = r.integer(3) + (!r.is_null(4) && !bases.count(base) ? r.integer(4) : 0);
      if (chosen.size() == limit || (!chosen.empty() && bytes + more > max_bytes)) {
        result.value.more = true;
        break;
      }
      bytes += more;
      chosen.push_back(r.text(0));
      if (!r.is_null(4)) bases.insert(base);
    }
    for (const std::string& g : chosen) {
      auto r = sql.query(
          "SELECT g.id, u.email, u.first_name, u.last_name, g.encrypted_data, g.nonce, g.base_version, g.created_at, "
          "g.section_id FROM suggestions g JOIN users u ON u.id = g.suggester_id WHERE g.id = $1",
          {g});
      if (r.empty()) continue;  // gone with its suggester's account meanwhile
      result.value.suggestions.push_back({r[0].text(0), r[0].text(1), full_name(r[0].text(2), r[0].text(3)),
                                          r[0].text(4), r[0].text(5), r[0].integer(6), r[0].integer(7), r[0].text(8)});
    }
    for (const auto& [copy, version] : bases) {
      auto v = sql.query("SELECT encrypted_data, nonce FROM section_versions WHERE section_id = $1 AND version = $2",
                         {copy, version});
      if (!v.empty()) result.value.bases.push_back({copy, version, v[0].text(0), v[0].text(1)});
    }
  });
  return result;
}

Resolution SectionStore::resolve_suggestion(const Actor& actor, const std::string& suggestion_id, bool accept) {
  Resolution result = Resolution::ok;
  int64_t t = now();
  db_.transact(Access::write, [&](Sql& sql) {
    auto rows = sql.query(
        "SELECT g.suggester_id, s.section_name, u.email, " + std::string(kContentBytes) + " "
        "FROM suggestions g JOIN sections s ON s.id = g.section_id JOIN users u ON u.id = g.suggester_id "
        "WHERE g.id = $1 AND s.owner_id = $2",
        {suggestion_id, actor.user_id});
    if (rows.empty()) {
      result = Resolution::not_found;
      return;
    }
    const Row& r = rows[0];
    // Conditional: of two decisions at once, the second finds the row changed. The content goes with the
    // decision (the owner's next upload carries what they took) and is given back to the suggester.
    sql.query("UPDATE suggestions SET state = $2, encrypted_data = '', nonce = '' WHERE id = $1 AND state = 'pending'",
              {suggestion_id, std::string(accept ? "accepted" : "dismissed")});
    if (sql.changes() == 0) {
      result = Resolution::decided;
      return;
    }
    Ledger ledger(actor.user_id);
    ledger.add(r.text(0), -r.integer(3));
    ledger.settle(sql, storage_limit_);
    auto owner = sql.query("SELECT email FROM users WHERE id = $1", {actor.user_id}).at(0).text(0);
    std::string resolution = accept ? "accepted" : "dismissed";
    write_event(sql, actor, "suggestion_resolve",
                {{"sectionName", r.text(1)}, {"email", r.text(2)}, {"resolution", resolution}}, t);
    // The suggester's entry carries no address: the owner's would not be theirs to see.
    write_event(sql, Actor{r.text(0), ""}, "suggestion_resolve",
                {{"sectionName", r.text(1)}, {"email", owner}, {"resolution", resolution}}, t);
  });
  return result;
}

}  // namespace orvanel::backend
