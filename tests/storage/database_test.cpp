/*
 * Checks the encrypted database layer: opening with the key from the StoreEnv, init_db's schema
 * setup and its migration of an older files table, the file's on-disk format, and the error texts
 * callers see. Each test builds on the StoreTest fixture. Its init() prepares the database and its
 * connect() opens a new connection. The helpers here open their own connection on each call, so
 * every reading sees committed state. Results are compared with SQLite's own messages and, in one
 * test, with an outside SQLCipher 4 reader run as a separate process.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include "storage/database.h"
#include "storage/profile.h"
#include "storage/store_fixture.h"
#include "test_support/hex.h"
#include "test_support/run_tool.h"

namespace orvanel {
namespace {

// Python script that decodes the database from only the key and the file. It prints what it finds
// as JSON, or exits with code 1 and an error line.
constexpr const char* kReader = ORVANEL_SOURCE_DIR "/tests/storage/sqlcipher_reader.py";

// Each helper opens a new connection, so it reads what earlier statements committed rather than
// state held by a test's own connection.
class DatabaseTest : public StoreTest {
 protected:
  // The schema as SQLite keeps it, to see that a second init changes nothing.
  std::vector<std::string> schema() {
    Database db = connect();
    // Ordering by name makes two calls comparable row for row. coalesce keeps an entry without SQL
    // text, such as an automatic index, from turning its whole row NULL, because || with NULL
    // yields NULL.
    auto select = db.prepare("SELECT type || ' ' || name || ' ' || coalesce(sql, '') FROM sqlite_master ORDER BY name");
    EXPECT_TRUE(select);
    std::vector<std::string> rows;
    while (select && select->step().value_or(false)) rows.push_back(*select->column_text(0));
    return rows;
  }
  std::string pragma(const char* sql) {
    Database db = connect();
    auto select = db.prepare(sql);
    EXPECT_TRUE(select) << select.error().message;
    if (!select || !select->step().value_or(false)) return "";
    return select->column_text(0).value_or("");
  }
  bool has_index(const char* name) {
    Database db = connect();
    auto select = db.prepare("SELECT 1 FROM sqlite_master WHERE type='index' AND name=?1");
    EXPECT_TRUE(select);
    EXPECT_TRUE(select->bind(1, std::string_view(name)));
    // True when the lookup returns a row, that is, when an index of exactly that name exists.
    return select->step().value_or(false);
  }
};

TEST_F(DatabaseTest, SqlcipherFourWithForeignKeysNoWalAndAPrivateFile) {
  // With a mask of 0022, a plain create would leave the file readable by group and others, so the
  // owner-only result must come from the store and not from the mask. The old mask is restored
  // before any assertion can end the test.
  const mode_t old_mask = umask(0022);
  init();
  umask(old_mask);
  EXPECT_EQ(std::filesystem::status(paths.db_path).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // rfind with start 0 matches only at position 0, so this is a prefix test on the cipher version
  // string.
  EXPECT_EQ(pragma("PRAGMA cipher_version").rfind("4.5.5", 0), 0u) << pragma("PRAGMA cipher_version");
  EXPECT_EQ(pragma("PRAGMA foreign_keys"), "1");
  // persist keeps the rollback journal file on disk between writes. That is why the journal's
  // permissions are checked next and why no -wal file may exist.
  EXPECT_EQ(pragma("PRAGMA journal_mode"), "persist");
  // The journal stays between writes, so it is as private as the database.
  EXPECT_EQ(std::filesystem::status(paths.db_dir / "user_data.db-journal").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_FALSE(std::filesystem::exists(paths.db_dir / "user_data.db-wal"));
}

TEST_F(DatabaseTest, KeyBatchCarriesTheRawKeyAsLowerCaseHex) {
  Key32 key;
  // Bytes 0 to 31 make every hex pair distinct, so a swapped or dropped byte would show in the
  // text.
  for (uint8_t i = 0; i < 32; ++i) key.data()[i] = i;
  SecretBuffer batch = key_batch(key);  // byte ten is "0a"
  EXPECT_EQ(std::string(batch.c_str_unterminated()),
            "PRAGMA key = \"x'000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'\";\n"
            "PRAGMA cipher_compatibility = 4;");
  // The buffer's size counts one byte past the text: a trailing NUL.
  EXPECT_EQ(batch.size(), std::string_view(batch.c_str_unterminated()).size() + 1);
}

TEST_F(DatabaseTest, FreshDatabaseIsSeededAndASecondInitChangesNothing) {
  init();
  Database db = connect();
  auto change = get_meta(db, "last_profile_change_at");
  // get_meta yields a Result holding an optional. The outer check is that the read worked, the
  // inner one that the key exists.
  ASSERT_TRUE(change && *change);
  EXPECT_EQ(**change, "2026-03-01T09:05:07Z");
  // A seeded key holding an empty string and an unknown key giving nullopt are different outcomes.
  EXPECT_EQ(get_meta(db, "last_snapshot_at").value(), std::optional<std::string>(""));
  EXPECT_EQ(get_meta(db, "no such key").value(), std::nullopt);
  EXPECT_TRUE(has_folder_id_column(db).value());
  EXPECT_EQ(load_profile(paths, env).value(), std::optional<std::string>("{}"));

  const auto before = schema();
  // Changing the profile row and moving the clock an hour on makes any reseeding visible: a second
  // init that rewrote the row or the change time would fail the checks below.
  exec("UPDATE profile SET data='kept' WHERE id=1");
  now.seconds += 3600;
  init();
  EXPECT_EQ(schema(), before);
  EXPECT_EQ(load_profile(paths, env).value(), std::optional<std::string>("kept"));
  EXPECT_EQ(meta("last_profile_change_at"), std::optional<std::string>("2026-03-01T09:05:07Z"));
  EXPECT_EQ(meta("last_snapshot_at"), std::optional<std::string>(""));
}

// Every profile load and save runs init_db first, on the same connection: on a ready database it must not
// read (and so decrypt) the profile's text, which may be megabytes.
TEST_F(DatabaseTest, RepeatedInitReadsNoneOfTheProfileText) {
  init();
  ASSERT_TRUE(save_profile(paths, "{\"notes\":\"" + std::string(1 << 20, 'x') + "\"}", env));
  Database db = connect();
  // Cache misses count pages fetched from the file. The last argument 1 resets the counter, so
  // each call measures only what happened since the previous call or since the connection opened.
  const auto pages_read = [&] {
    int current = 0, highest = 0;
    sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_MISS, &current, &highest, 1);
    return current;
  };
  auto ready = init_db(db, env);
  ASSERT_TRUE(ready) << ready.error().message;
  // On a ready database, init touches fewer than 16 pages, while the profile text alone spans
  // hundreds.
  EXPECT_LT(pages_read(), 16);
  auto text = load_profile(db);
  ASSERT_TRUE(text && *text);
  // The text is 1 MiB of 'x' plus a 12-byte wrapper: the opening {"notes":" is 10 bytes and the
  // closing "} is 2.
  EXPECT_EQ((*text)->size(), (1u << 20) + 12);
  // Guards the measure itself: a real load must show well over 200 misses, or the bound above
  // would prove nothing.
  EXPECT_GT(pages_read(), 200) << "the measure must see the text being read";
}

TEST_F(DatabaseTest, SchemaRefusesASecondProfileRow) {
  init();
  Database db = connect();
  // The error text shows the schema pins the single profile row with CHECK (id = 1).
  auto inserted = db.exec("INSERT INTO profile (id, data) VALUES (2, '{}')");
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error().message, "CHECK constraint failed: id = 1");
}

TEST_F(DatabaseTest, LegacyFilesTableGainsFolderIdAndItsIndex) {
  // A files table as older stores made it, without folder_id. It is created before init, so init
  // must migrate it rather than create it.
  exec(
      "CREATE TABLE files (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, original_name TEXT NOT NULL,"
      " stored_path TEXT NOT NULL, mime TEXT, size INTEGER NOT NULL, created_at TEXT NOT NULL);"
      "INSERT INTO files (kind, original_name, stored_path, size, created_at)"
      " VALUES ('document', 'a.pdf', 'uploads/documents/a.bin', 3, '2026-01-01T00:00:00Z');");
  {
    Database db = connect();
    EXPECT_FALSE(has_folder_id_column(db).value());
  }
  init();
  Database db = connect();
  EXPECT_TRUE(has_folder_id_column(db).value());
  EXPECT_TRUE(has_index("idx_files_folder"));
  auto select = db.prepare("SELECT folder_id FROM files");
  ASSERT_TRUE(select && select->step().value());
  // The row that already existed gets NULL in the added column.
  EXPECT_TRUE(select->is_null(0));
}

TEST_F(DatabaseTest, WrongKeyFailsAtTheFirstStatementAndLeavesTheFileAlone) {
  init();
  const std::string before = file_bytes(paths.db_path);
  Key32 wrong = db_key;
  // Flipping one bit of the first byte is enough to make the key wrong.
  wrong.data()[0] ^= 1;
  env.db_key = [&] { return Result<Key32>(wrong); };
  auto done = init_db(paths, env);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "file is not a database");
  // The whole file is compared, so a failed init must not have written even a header.
  EXPECT_EQ(file_bytes(paths.db_path), before);
}

TEST_F(DatabaseTest, OpenFailuresCarryTheirCause) {
  // A key that cannot be had: its error unchanged, and no file made.
  env.db_key = [] { return Result<Key32>(fail("Credential store not available")); };
  // The key provider's error comes back unchanged, and open_db creates no file when the key cannot
  // be had.
  auto no_key = open_db(paths.db_path, env);
  ASSERT_FALSE(no_key);
  EXPECT_EQ(no_key.error().message, "Credential store not available");
  EXPECT_FALSE(std::filesystem::exists(paths.db_path));

  // With no key provider set, a missing parent folder still gives SQLite's own open error.
  env.db_key = nullptr;
  auto no_folder = open_db(paths.data_dir / "missing" / "user_data.db", env);
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().message, "unable to open database file");
}

TEST_F(DatabaseTest, ErrorsOfStatementsAreSqlitesOwnText) {
  init();
  Database db = connect();
  auto bad = db.prepare("SELECT x FROM nowhere");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "no such table: nowhere");
}

// The file must be what any SQLCipher 4 reader expects: checked by a reader written from the format alone.
TEST_F(DatabaseTest, FileDecodesWithAnIndependentSqlcipherFourReader) {
  init();
  // The text holds a two-byte UTF-8 character, so the reader must return raw bytes; it prints the
  // profile as hex for that reason.
  const std::string profile = std::string("{\"a\":\"\xc3\xa9\"}");
  ASSERT_TRUE(save_profile(paths, profile, env));
  ToolRun read = run_tool({"python3", kReader, "db", to_hex(db_key.span()), paths.db_path.string()});
  ASSERT_EQ(read.exit_code, 0) << read.out;
  auto seen = nlohmann::json::parse(read.out);
  EXPECT_EQ(seen["profile"], to_hex(as_bytes(profile)));
  EXPECT_EQ(seen["meta"]["last_profile_change_at"], "2026-03-01T09:05:07Z");
  EXPECT_EQ(seen["meta"]["last_snapshot_at"], "");
  // sqlite_sequence appears because the schema uses AUTOINCREMENT.
  EXPECT_EQ(seen["tables"], nlohmann::json({"files", "folder_shares", "folders", "meta", "profile",
                                            "sqlite_sequence"}));

  Key32 other = db_key;
  // Changing the top bit of the last key byte must fail the HMAC check on page 1, which shows the
  // reader really authenticates pages with the key.
  other.data()[31] ^= 0x80;
  ToolRun wrong = run_tool({"python3", kReader, "db", to_hex(other.span()), paths.db_path.string()});
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_EQ(wrong.out, "HMAC mismatch on page 1\n");
}

}  // namespace
}  // namespace orvanel
