// Versioned schema. Each step runs once, in its own transaction, in the SQL both engines accept: TEXT ids,
// BIGINT microseconds since the epoch for times, INTEGER 0/1 for flags.
#include <array>
#include <string_view>

#include <chrono>

#include "db.h"
#include "storage_count.h"

namespace orvanel::backend {
namespace {

struct Migration {
  int version;
  std::vector<std::string_view> statements;
};

// Each account's stored bytes as counted from step 8 on: the versions and change records it wrote (those of a
// deleted account its section owner's), and its pending suggestions.
const std::string& recount_statement() {
  static const std::string text =
      "CREATE TABLE stored_recount AS SELECT account, SUM(bytes) AS bytes FROM ("
      "  SELECT CASE WHEN EXISTS (SELECT 1 FROM users e WHERE e.id = v.editor_id) THEN v.editor_id ELSE s.owner_id END"
      "    AS account, " + std::string(kContentBytes) + " AS bytes"
      "  FROM section_versions v JOIN sections s ON s.id = v.section_id"
      "  UNION ALL SELECT CASE WHEN EXISTS (SELECT 1 FROM users e WHERE e.id = c.editor_id) THEN c.editor_id"
      "    ELSE s.owner_id END, " + kChangeBytes +
      "  FROM section_changes c JOIN sections s ON s.id = c.section_id"
      "  UNION ALL SELECT suggester_id, " + std::string(kContentBytes) +
      "  FROM suggestions WHERE state = 'pending') t GROUP BY account";
  return text;
}

const std::vector<Migration>& migrations() {
  static const std::vector<Migration> all = {
      {1,
       {
           R"(CREATE TABLE users (
                id TEXT PRIMARY KEY,
                email TEXT NOT NULL,
                email_key TEXT NOT NULL UNIQUE,
                first_name TEXT NOT NULL,
                last_name TEXT NOT NULL,
                public_key TEXT,
                password_hash TEXT,
                created_at BIGINT NOT NULL))",
           R"(CREATE TABLE sessions (
                id TEXT PRIMARY KEY,
                user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                refresh_hash TEXT NOT NULL UNIQUE,
                refresh_expires_at BIGINT NOT NULL,
                created_at BIGINT NOT NULL))",
           "CREATE INDEX sessions_user ON sessions(user_id)",
           R"(CREATE TABLE access_tokens (
                token_hash TEXT PRIMARY KEY,
                session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
                expires_at BIGINT NOT NULL))",
           "CREATE INDEX access_tokens_session ON access_tokens(session_id)",
           R"(CREATE TABLE oauth_states (
                state_hash TEXT PRIMARY KEY,
                provider TEXT NOT NULL,
                nonce TEXT NOT NULL,
                code_verifier TEXT NOT NULL,
                source TEXT,
                client_state TEXT,
                expires_at BIGINT NOT NULL))",
           R"(CREATE TABLE rate_limits (
                bucket TEXT PRIMARY KEY,
                window_start BIGINT NOT NULL,
                hits BIGINT NOT NULL))",
           R"(CREATE TABLE sections (
                id TEXT PRIMARY KEY,
                owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                section_name TEXT NOT NULL,
                version BIGINT NOT NULL,
                created_at BIGINT NOT NULL,
                updated_at BIGINT NOT NULL))",
           "CREATE INDEX sections_owner ON sections(owner_id, section_name)",
           R"(CREATE TABLE section_versions (
                section_id TEXT NOT NULL REFERENCES sections(id) ON DELETE CASCADE,
                version BIGINT NOT NULL,
                encrypted_data TEXT NOT NULL,
                nonce TEXT NOT NULL,
                editor_id TEXT REFERENCES users(id) ON DELETE SET NULL,
                created_at BIGINT NOT NULL,
                PRIMARY KEY (section_id, version)))",
           R"(CREATE TABLE section_changes (
                id TEXT PRIMARY KEY,
                section_id TEXT NOT NULL REFERENCES sections(id) ON DELETE CASCADE,
                editor_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                version BIGINT NOT NULL,
                position INTEGER NOT NULL,
                field_path TEXT NOT NULL,
                created_at BIGINT NOT NULL,
                reverted INTEGER NOT NULL DEFAULT 0))",
           "CREATE INDEX section_changes_section ON section_changes(section_id, version)",
           "CREATE INDEX section_changes_editor ON section_changes(editor_id)",
           R"(CREATE TABLE shares (
                id TEXT PRIMARY KEY,
                section_id TEXT NOT NULL REFERENCES sections(id) ON DELETE CASCADE,
                recipient_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                role TEXT NOT NULL,
                encrypted_dek TEXT NOT NULL,
                created_at BIGINT NOT NULL,
                revoked INTEGER NOT NULL DEFAULT 0,
                revoked_at BIGINT,
                revoke_reason TEXT))",
           "CREATE UNIQUE INDEX shares_open ON shares(section_id, recipient_id) WHERE revoked = 0",
           "CREATE INDEX shares_recipient ON shares(recipient_id)",
           R"(CREATE TABLE suggestions (
                id TEXT PRIMARY KEY,
                section_id TEXT NOT NULL REFERENCES sections(id) ON DELETE CASCADE,
                suggester_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                base_version BIGINT NOT NULL,
                encrypted_data TEXT NOT NULL,
                nonce TEXT NOT NULL,
                created_at BIGINT NOT NULL))",
           "CREATE INDEX suggestions_section ON suggestions(section_id)",
           "CREATE INDEX suggestions_suggester ON suggestions(suggester_id)",
           R"(CREATE TABLE activity (
                id TEXT PRIMARY KEY,
                user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                event_type TEXT NOT NULL,
                metadata TEXT NOT NULL,
                ip_address TEXT,
                created_at BIGINT NOT NULL))",
           "CREATE INDEX activity_user ON activity(user_id, created_at)",
       }},
      {2,
       {
           // The newest copy of each name is found by one probe of this index per listed section.
           "CREATE INDEX sections_latest ON sections(owner_id, section_name, updated_at, created_at, id)",
           "DROP INDEX sections_owner",
           // Written by the health check, so that a database that takes no writes is noticed.
           "CREATE TABLE health_checks (id INTEGER PRIMARY KEY, checked_at BIGINT NOT NULL)",
           "INSERT INTO health_checks (id, checked_at) VALUES (1, 0)",
       }},
      // Change records and versions are the owner's history: they keep the editor's id without a key to
      // `users`, and each change keeps the editor's e-mail and name as they were, so that an editor who
      // deletes their account leaves their changes listable and revertible. Versions learn whether a revert
      // undid them and which are reverts, for the revert's conflict check. Provider identities
      // are linked to accounts by issuer and subject, never by e-mail alone.
      {3,
       {
           R"(CREATE TABLE section_versions_kept (
                section_id TEXT NOT NULL REFERENCES sections(id) ON DELETE CASCADE,
                version BIGINT NOT NULL,
                encrypted_data TEXT NOT NULL,
                nonce TEXT NOT NULL,
                editor_id TEXT,
                created_at BIGINT NOT NULL,
                reverted INTEGER NOT NULL DEFAULT 0,
                is_revert INTEGER NOT NULL DEFAULT 0,
                PRIMARY KEY (section_id, version)))",
           // Before this step a version by the owner past the first could only be a revert, and a version
           // whose changes were all reverted was undone; other reverts cannot be told from edits and stay edits.
           R"(INSERT INTO section_versions_kept
                (section_id, version, encrypted_data, nonce, editor_id, created_at, reverted, is_revert)
              SELECT v.section_id, v.version, v.encrypted_data, v.nonce, v.editor_id, v.created_at,
                CASE WHEN EXISTS (SELECT 1 FROM section_changes c WHERE c.section_id = v.section_id
                                    AND c.version = v.version AND c.reverted = 1)
                      AND NOT EXISTS (SELECT 1 FROM section_changes c WHERE c.section_id = v.section_id
                                    AND c.version = v.version AND c.reverted = 0)
                     THEN 1 ELSE 0 END,
                CASE WHEN v.version > 1 AND v.editor_id = s.owner_id THEN 1 ELSE 0 END
              FROM section_versions v JOIN sections s ON s.id = v.section_id)",
           "DROP TABLE section_versions",
           "ALTER TABLE section_versions_kept RENAME TO section_versions",
           R"(CREATE TABLE section_changes_kept (
                id TEXT PRIMARY KEY,
                section_id TEXT NOT NULL REFERENCES sections(id) ON DELETE CASCADE,
                editor_id TEXT NOT NULL,
                editor_email TEXT NOT NULL,
                editor_name TEXT NOT NULL,
                version BIGINT NOT NULL,
                position INTEGER NOT NULL,
                field_path TEXT NOT NULL,
                created_at BIGINT NOT NULL,
                reverted INTEGER NOT NULL DEFAULT 0))",
           R"(INSERT INTO section_changes_kept (id, section_id, editor_id, editor_email, editor_name, version,
                position, field_path, created_at, reverted)
              SELECT c.id, c.section_id, c.editor_id, u.email,
                CASE WHEN u.first_name = '' THEN u.last_name WHEN u.last_name = '' THEN u.first_name
                     ELSE u.first_name || ' ' || u.last_name END,
                c.version, c.position, c.field_path, c.created_at, c.reverted
              FROM section_changes c JOIN users u ON u.id = c.editor_id)",
           "DROP TABLE section_changes",
           "ALTER TABLE section_changes_kept RENAME TO section_changes",
           "CREATE INDEX section_changes_section ON section_changes(section_id, version)",
           "CREATE INDEX section_changes_editor ON section_changes(section_id, editor_id)",
           R"(CREATE TABLE provider_identities (
                issuer TEXT NOT NULL,
                subject TEXT NOT NULL,
                user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                created_at BIGINT NOT NULL,
                PRIMARY KEY (issuer, subject)))",
           "CREATE INDEX provider_identities_user ON provider_identities(user_id)",
       }},
      // A suggestion is pending until its section's owner accepts or dismisses it.
      {4,
       {
           "ALTER TABLE suggestions ADD COLUMN state TEXT NOT NULL DEFAULT 'pending'",
       }},
      // The owner's listing counts each section's pending suggestions: one probe of an index that holds only
      // those, instead of a scan of all the section's suggestions and their rows.
      {5,
       {
           "CREATE INDEX suggestions_pending ON suggestions(section_id) WHERE state = 'pending'",
       }},
      // Each account's stored section content, kept as it is written, so that its bound is checked without
      // reading the content back.
      {6,
       {
           "ALTER TABLE users ADD COLUMN stored_bytes BIGINT NOT NULL DEFAULT 0",
           R"(UPDATE users SET stored_bytes =
                (SELECT COALESCE(SUM(LENGTH(v.encrypted_data) + LENGTH(v.nonce)), 0)
                   FROM section_versions v JOIN sections s ON s.id = v.section_id WHERE s.owner_id = users.id) +
                (SELECT COALESCE(SUM(LENGTH(g.encrypted_data) + LENGTH(g.nonce)), 0)
                   FROM suggestions g WHERE g.suggester_id = users.id))",
       }},
      // An owner's uploads of a name are versions of one section, sealed under one data key until a revoke
      // retires it: the first version under the current key, and whether the next upload must bring a new one.
      {7,
       {
           "ALTER TABLE sections ADD COLUMN key_version BIGINT NOT NULL DEFAULT 1",
           "ALTER TABLE sections ADD COLUMN key_retired INTEGER NOT NULL DEFAULT 0",
       }},
      // Stored bytes are charged to whoever wrote them, change records count too, and a decided suggestion
      // keeps only its decision.
      {8,
       {
           "UPDATE suggestions SET encrypted_data = '', nonce = '' WHERE state <> 'pending'",
           recount_statement(),
           "UPDATE users SET stored_bytes = COALESCE((SELECT bytes FROM stored_recount r WHERE r.account = users.id), 0)",
           "DROP TABLE stored_recount",
       }},
      // One section of each owner's name is current, the newest copy: two first uploads of a name at once
      // cannot both make one.
      {9,
       {
           "ALTER TABLE sections ADD COLUMN is_current INTEGER NOT NULL DEFAULT 0",
           R"(UPDATE sections SET is_current = 1 WHERE NOT EXISTS (
                SELECT 1 FROM sections n WHERE n.owner_id = sections.owner_id AND n.section_name = sections.section_name
                AND (n.updated_at, n.created_at, n.id) > (sections.updated_at, sections.created_at, sections.id)))",
           "CREATE UNIQUE INDEX sections_current ON sections(owner_id, section_name) WHERE is_current = 1",
       }},
      // A page of the sections shared with an account reads its open shares in order from the index, rather
      // than all of them sorted for each page.
      {10,
       {
           "CREATE INDEX shares_recipient_open ON shares(recipient_id, created_at, id) WHERE revoked = 0",
       }},
      // An owner's shares, ended ones included, are found from the owner's sections rather than by reading
      // every account's shares.
      {11,
       {
           "CREATE INDEX shares_section ON shares(section_id)",
       }},
  };
  return all;
}

}  // namespace

void migrate(Database& db, int last_version) {
  for (const Migration& m : migrations()) {
    if (m.version > last_version) break;
    db.transact(Access::write, [&](Sql& sql) {
      db.lock_for_migration(sql);
      sql.query("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL)");
      if (!sql.query("SELECT 1 FROM schema_migrations WHERE version = $1", {int64_t{m.version}}).empty()) return;
      for (std::string_view statement : m.statements) sql.query(statement);
      sql.query("INSERT INTO schema_migrations (version, applied_at) VALUES ($1, $2)",
                {int64_t{m.version}, static_cast<int64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                        std::chrono::system_clock::now().time_since_epoch())
                                                        .count())});
    });
  }
}

}  // namespace orvanel::backend
