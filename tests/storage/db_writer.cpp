// Another process that tries one write to a database, with a short busy wait: prints "ok" or SQLite's
// error text. The key comes as 64 hex digits on standard input.
#include <sqlite3.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "storage/database.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string hex;
  std::getline(std::cin, hex);
  if (hex.size() != 64) return 2;
  orvanel::Key32 key;
  for (size_t i = 0; i < 32; ++i) key.data()[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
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
