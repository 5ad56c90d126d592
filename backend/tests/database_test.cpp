// The storage seam's transactions on the engine this program was built for: what a failed transaction leaves,
// and, on PostgreSQL, a pooled connection that the server dropped between two calls.
#include "backend_fixture.h"
#include "crypto.h"

namespace orvanel::backend::testing {
namespace {

const char* kInsertUser =
    "INSERT INTO users (id, email, email_key, first_name, last_name, created_at) VALUES ($1, $2, $2, 'A', 'B', 1)";

int64_t user_count(Database& db) {
  int64_t n = 0;
  db.transact(Access::read, [&](Sql& sql) { n = sql.query("SELECT COUNT(*) FROM users").at(0).integer(0); });
  return n;
}

TEST(Database, AFailedTransactionLeavesNothingAndItsConnectionServesOn) {
  TestDatabase database;
  Database& db = database.db();
  // One connection, so that every call below runs on the one that failed before it.
  std::unique_ptr<Database> own;
  if (!database.connection().empty()) own = open_postgres(database.connection(), 1);
  Database& one = own ? *own : db;

  EXPECT_THROW(one.transact(Access::write,
                            [&](Sql& sql) {
                              sql.query(kInsertUser, {std::string("u1"), std::string("a@example.com")});
                              throw std::runtime_error("the caller gave up");
                            }),
               std::runtime_error);
  EXPECT_EQ(user_count(one), 0);

  auto insert_first = [&](Sql& sql) { sql.query(kInsertUser, {std::string("u1"), std::string("a@example.com")}); };
  one.transact(Access::write, insert_first);
  try {
    one.transact(Access::write, [&](Sql& sql) {
      sql.query(kInsertUser, {std::string("u2"), std::string("b@example.com")});
      sql.query(kInsertUser, {std::string("u3"), std::string("a@example.com")});  // the same e-mail key
    });
    ADD_FAILURE() << "a duplicate key was stored";
  } catch (const DbError& e) {
    EXPECT_TRUE(e.conflict) << e.what();
    EXPECT_FALSE(e.unavailable) << e.what();
  }
  EXPECT_EQ(user_count(one), 1);

  int64_t changed = -1;
  one.transact(Access::write, [&](Sql& sql) {
    sql.query(kInsertUser, {std::string("u2"), std::string("b@example.com")});
    sql.query("UPDATE users SET first_name = $1", {std::string("C")});
    changed = sql.changes();
  });
  EXPECT_EQ(changed, 2);
  try {
    one.transact(Access::read, [&](Sql& sql) { sql.query("SELECT no_such_column FROM users"); });
    ADD_FAILURE() << "a bad statement ran";
  } catch (const DbError& e) {
    EXPECT_FALSE(e.conflict || e.unavailable) << e.what();
  }
  EXPECT_EQ(user_count(one), 2);
}

TEST(Database, AConnectionTheServerDroppedIsReplaced) {
#ifndef ORVANEL_TEST_POSTGRES
  GTEST_SKIP() << "a server connection";
#endif
  TestDatabase database;
  std::string name = "orvanel_" + random_token(9);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  auto db = open_postgres(database.connection() + " application_name=" + name, 1);
  auto admin = open_postgres(database.connection(), 1);
  auto drop_connection = [&] {
    admin->transact(Access::read, [&](Sql& sql) {
      sql.query("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = $1", {name});
    });
    for (int i = 0; i < 100; ++i) {  // the server ends the process soon after it is asked to
      int64_t left = 0;
      admin->transact(Access::read, [&](Sql& sql) {
        left = sql.query("SELECT COUNT(*) FROM pg_stat_activity WHERE application_name = $1", {name}).at(0).integer(0);
      });
      if (left == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FAIL() << "the connection was not dropped";
  };

  // A write finds the loss at its BEGIN, before anything of it ran, and runs again on a new connection.
  drop_connection();
  db->transact(Access::write,
               [&](Sql& sql) { sql.query(kInsertUser, {std::string("u1"), std::string("a@example.com")}); });
  EXPECT_EQ(user_count(*db), 1);

  // A read that meets the loss fails as an unreachable database (503, not 500); the next one gets a new
  // connection.
  drop_connection();
  try {
    user_count(*db);
  } catch (const DbError& e) {
    EXPECT_TRUE(e.unavailable) << e.what();
  }
  EXPECT_EQ(user_count(*db), 1);
}

}  // namespace
}  // namespace orvanel::backend::testing
