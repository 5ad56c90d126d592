// Schema steps over data written before them, on the engine this program was built for.
#include "backend_fixture.h"
#include "crypto.h"
#include "storage_count.h"

namespace orvanel::backend::testing {
namespace {

// Built at schema step 1, the rows below are an upload, an edit the owner reverted, the owner's
// revert (which restores v1's data) and an edit that stands; the migration runs over them, and
// then the editor's account is deleted.
TEST(Migrations, ChangeRecordsKeepTheirEditorAndVersionsLearnWhatWasUndone) {
  init_crypto();
  TestDatabase database(1);
  Database& db = database.db();
  db.transact(Access::write, [&](Sql& sql) {
    for (const char* q : {
             "INSERT INTO users (id, email, email_key, first_name, last_name, created_at) VALUES "
             "('o', 'Owner@example.com', 'owner@example.com', 'Olive', 'Owner', 1), "
             "('e', 'eda@example.com', 'eda@example.com', 'Eda', '', 1)",
             "INSERT INTO sections (id, owner_id, section_name, version, created_at, updated_at) "
             "VALUES ('s', 'o', 'assets', 4, 1, 1)",
             // The upload, an edit the owner reverted, the owner's revert, and an edit that stands.
             "INSERT INTO section_versions (section_id, version, encrypted_data, nonce, editor_id, created_at) VALUES "
             "('s', 1, 'v1', 'n', NULL, 1), ('s', 2, 'v2', 'n', 'e', 2), ('s', 3, 'v1', 'n', 'o', 3), "
             "('s', 4, 'v4', 'n', 'e', 4)",
             "INSERT INTO section_changes (id, section_id, editor_id, version, position, field_path, created_at, "
             "reverted) VALUES ('c1', 's', 'e', 2, 0, 'assets.bank', 2, 1), ('c2', 's', 'e', 4, 0, 'assets.car', 4, 0)",
         })
      sql.query(q);
  });
  // Runs every later schema step over the rows written in step 1's shape.
  migrate(db);
  // Deleting editor 'e' only after migrating shows that the change records now carry the editor's
  // address and name themselves, since the users row they came from is gone.
  db.transact(Access::write, [&](Sql& sql) { sql.query("DELETE FROM users WHERE id = 'e'"); });

  db.transact(Access::read, [&](Sql& sql) {
    auto changes = sql.query("SELECT id, editor_id, editor_email, editor_name, reverted FROM section_changes ORDER BY id");
    ASSERT_EQ(changes.size(), 2u);
    for (const Row& c : changes) {
      EXPECT_EQ(c.text(1), "e");
      EXPECT_EQ(c.text(2), "eda@example.com");
      EXPECT_EQ(c.text(3), "Eda");
    }
    // c2's edit was never undone, so it keeps reverted = 0.
    EXPECT_EQ(changes[1].integer(4), 0);
    auto versions = sql.query("SELECT version, editor_id, reverted, is_revert FROM section_versions ORDER BY version");
    ASSERT_EQ(versions.size(), 4u);
    std::vector<std::pair<int64_t, int64_t>> flags;
    for (const Row& v : versions) flags.emplace_back(v.integer(2), v.integer(3));
    // Pairs are (reverted, is_revert) by version: 1 is the upload, 2 is the edit the owner undid,
    // 3 is the owner's revert and 4 is the edit that stands.
    EXPECT_EQ(flags, (std::vector<std::pair<int64_t, int64_t>>{{0, 0}, {1, 0}, {0, 1}, {0, 0}}));
    // Version 4 still names 'e' as its editor after that account is gone.
    EXPECT_EQ(versions[3].text(1), "e");
  });
}

// Starts at step 7 with every stored_bytes set to 999, so each expected count below can only come
// from the migration's recount.
TEST(Migrations, StoredBytesAreRecountedForWhoeverWroteThem) {
  init_crypto();
  TestDatabase database(7);
  Database& db = database.db();
  db.transact(Access::write, [&](Sql& sql) {
    for (const char* q : {
             "INSERT INTO users (id, email, email_key, first_name, last_name, created_at, stored_bytes) VALUES "
             "('o', 'o@example.com', 'o@example.com', 'Olive', '', 1, 999), "
             "('e', 'e@example.com', 'e@example.com', 'Eda', '', 1, 999), "
             "('g', 'g@example.com', 'g@example.com', 'Gus', '', 1, 999)",
             "INSERT INTO sections (id, owner_id, section_name, version, created_at, updated_at) "
             "VALUES ('s', 'o', 'assets', 3, 1, 1)",
             // The owner's upload, an editor's version, one of an editor whose account is gone.
             "INSERT INTO section_versions (section_id, version, encrypted_data, nonce, editor_id, created_at) VALUES "
             "('s', 1, 'aaaa', 'nn', NULL, 1), ('s', 2, 'bbbbbbbb', 'nn', 'e', 2), ('s', 3, 'cc', 'nn', 'x', 3)",
             "INSERT INTO section_changes (id, section_id, editor_id, editor_email, editor_name, version, position, "
             "field_path, created_at) VALUES ('c1', 's', 'e', 'e@example.com', 'Eda', 2, 0, 'ab', 2), "
             "('c2', 's', 'x', 'x@example.com', 'X', 3, 0, 'abc', 3)",
             "INSERT INTO suggestions (id, section_id, suggester_id, base_version, encrypted_data, nonce, created_at, "
             "state) VALUES ('p', 's', 'g', 1, 'pppp', 'nn', 1, 'pending'), ('d', 's', 'g', 1, 'dddd', 'nn', 1, 'dismissed')",
         })
      sql.query(q);
  });
  migrate(db);

  db.transact(Access::read, [&](Sql& sql) {
    auto counted = sql.query("SELECT id, stored_bytes FROM users ORDER BY id");
    ASSERT_EQ(counted.size(), 3u);
    EXPECT_EQ(counted[0].integer(1), 10 + (2 + 13 + 3 + kChangeRecordBytes));      // e: a version, a change
    // g's pending suggestion is 'pppp' plus 'nn', 6 bytes; the dismissed one is not counted.
    EXPECT_EQ(counted[1].integer(1), 6);                                          // g: the pending suggestion only
    EXPECT_EQ(counted[2].integer(1), 6 + 4 + (3 + 13 + 1 + kChangeRecordBytes));  // o: x's version and change too
    // The migration empties the data and nonce of a suggestion that was already decided.
    auto decided = sql.query("SELECT encrypted_data, nonce FROM suggestions WHERE id = 'd'");
    EXPECT_EQ(decided.at(0).text(0), "");
    EXPECT_EQ(decided[0].text(1), "");
  });
}

// At step 8, two copies named 'assets' and one named 'loans'; the migration sets is_current on the
// newest copy of each name.
TEST(Migrations, TheNewestCopyOfEachNameIsTheCurrentOne) {
  init_crypto();
  TestDatabase database(8);
  Database& db = database.db();
  db.transact(Access::write, [&](Sql& sql) {
    sql.query("INSERT INTO users (id, email, email_key, first_name, last_name, created_at) VALUES "
              "('o', 'o@example.com', 'o@example.com', 'Olive', '', 1)");
    sql.query("INSERT INTO sections (id, owner_id, section_name, version, created_at, updated_at) VALUES "
              "('old', 'o', 'assets', 1, 1, 1), ('new', 'o', 'assets', 1, 1, 2), ('only', 'o', 'loans', 1, 1, 1)");
  });
  migrate(db);
  db.transact(Access::read, [&](Sql& sql) {
    auto flags = sql.query("SELECT id, is_current FROM sections ORDER BY id");
    ASSERT_EQ(flags.size(), 3u);
    // 'new' was updated at 2, after 'old' at 1, so it is the current copy.
    EXPECT_EQ(flags[0].integer(1), 1);  // new
    EXPECT_EQ(flags[1].integer(1), 0);  // old
    EXPECT_EQ(flags[2].integer(1), 1);  // only
  });
  // Once migrated, the database itself refuses a second current copy of 'assets' and throws
  // DbError.
  EXPECT_THROW(db.transact(Access::write,
                           [&](Sql& sql) { sql.query("UPDATE sections SET is_current = 1 WHERE id = 'old'"); }),
               DbError);
}

}  // namespace
}  // namespace orvanel::backend::testing
