// Another process that tries one write to a database, with a short busy wait: prints "ok" or SQLite's
// error text. Arguments: the database path and the key as 64 hex digits.
#include <sqlite3.h>

#include <cstdio>
#include <string_view>

#include "storage/database.h"
#include "test_support/hex.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::string_view(argv[2]).size() != 64) return 2;
  const auto bytes = orvanel::from_hex(argv[2]);
  orvanel::Key32 key(std::span<const uint8_t, 32>(bytes.data(), 32));
  orvanel::StoreEnv env;
  env.db_key = [&] { return orvanel::Result<orvanel::Key32>(key); };
  auto db = orvanel::open_db(argv[1], env);
  if (!db) {
    std::printf("%s\n", db.error().message.c_str());
    return 0;
  }
  sqlite3_busy_timeout(db->handle(), 300);
  auto written = orvanel::set_meta(*db, "probe", "written");
  std::printf("%s\n", written ? "ok" : written.error().message.c_str());
  return 0;
}
