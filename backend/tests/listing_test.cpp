// The owner's listing over stored copies whose times tie, which requests made through the service hardly ever
// produce, on the engine this program was built for.
#include "backend_fixture.h"
#include "crypto.h"

namespace orvanel::backend::testing {
namespace {

TEST(Listing, NewestCopyOfEachNameInUpdateOrderWithTiesBrokenByCreationThenId) {
  init_crypto();
  TestDatabase database;
  Database& db = database.db();
  db.transact(Access::write, [&](Sql& sql) {
    for (const char* q : {
             "INSERT INTO users (id, email, email_key, first_name, last_name, created_at) VALUES "
             "('o', 'owner@example.com', 'owner@example.com', 'Olive', 'Owner', 1), "
             "('b', 'bea@example.com', 'bea@example.com', 'Bea', '', 1)",
             "INSERT INTO sessions (id, user_id, refresh_hash, refresh_expires_at, created_at) "
             "VALUES ('se', 'o', 'refresh', 9000000000000000, 1)",
             "INSERT INTO access_tokens (token_hash, session_id, expires_at) VALUES ('token', 'se', 9000000000000000)",
             // (name, created, updated): the newest copy of a name is the one updated last, then created last,
             // then the greatest id; an older copy edited later is the newest again.
             "INSERT INTO sections (id, owner_id, section_name, version, created_at, updated_at) VALUES "
             "('a1', 'o', 'assets', 1, 1, 5), ('a2', 'o', 'assets', 1, 2, 5), "
             "('l1', 'o', 'loans', 1, 3, 7), ('l2', 'o', 'loans', 1, 3, 7), "
             "('h1', 'o', 'health', 2, 1, 9), ('h2', 'o', 'health', 1, 8, 8), "
             "('bu', 'o', 'business', 1, 4, 5), ('c', 'o', 'car', 1, 2, 7), "
             "('e1', 'o', 'estate', 1, 6, 6), ('d1', 'o', 'digital', 1, 6, 6), "
             "('x', 'b', 'assets', 1, 9, 9)",
             // Only pending suggestions count, those on any copy of the listed name.
             "INSERT INTO suggestions (id, section_id, suggester_id, base_version, encrypted_data, nonce, created_at, "
             "state) VALUES ('g1', 'l2', 'b', 1, 'd', 'n', 1, 'pending'), ('g2', 'l2', 'b', 1, 'd', 'n', 1, 'accepted'), "
             "('g3', 'l2', 'b', 1, 'd', 'n', 1, 'dismissed'), ('g4', 'l1', 'b', 1, 'd', 'n', 1, 'pending'), "
             "('g5', 'h1', 'b', 1, 'd', 'n', 1, 'pending'), ('g6', 'h1', 'b', 1, 'd', 'n', 1, 'pending')",
         })
      sql.query(q);
  });
  Store store(db, [] { return Timestamp{100, 0}; });

  auto listing = store.sections.latest_sections("token");
  ASSERT_TRUE(listing.has_value());
  EXPECT_EQ(listing->user_id, "o");
  std::vector<std::pair<std::string, int64_t>> listed;
  for (const SectionMeta& m : listing->sections) listed.emplace_back(m.id, m.pending_suggestions);
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, int64_t>>{
                        {"a2", 0}, {"bu", 0}, {"d1", 0}, {"e1", 0}, {"c", 0}, {"l2", 2}, {"h1", 2}}));
  EXPECT_FALSE(store.sections.latest_sections("other").has_value());
}

}  // namespace
}  // namespace orvanel::backend::testing
