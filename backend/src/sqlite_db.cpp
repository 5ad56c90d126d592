#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unordered_map>

#include "db.h"

namespace orvanel::backend {

std::string_view Row::view(size_t i) const {
  const Cell& cell = cells_.at(i);
  if (cell.size == kNull) throw DbError("unexpected NULL in column " + std::to_string(i));
  return std::string_view(data_).substr(cell.offset, cell.size);
}

int64_t Row::integer(size_t i) const {
  std::string_view t = view(i);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) throw DbError("not an integer in column " + std::to_string(i));
  return v;
}

namespace {

// SQLite's allocation statistics take one process-wide mutex on every malloc, which serialises all the
// request threads; the service never reads them.
void configure_sqlite_once() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

// Failures that pass once the database is reachable, writable and not locked by another process again.
bool unavailable_code(int code) {
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_NOMEM: return true;
    default: return false;
  }
}

// The database, its -wal and -shm files (which SQLite creates with the database's mode) and a folder made for
// them are private: they hold every account's e-mail address and password hash.
void make_private(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path folder = fs::path(path).parent_path();
  std::error_code ec;
  if (!folder.empty() && !fs::exists(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) throw DbError::unreachable("cannot create " + folder.string() + ": " + ec.message());
    fs::permissions(folder, fs::perms::owner_all, ec);
  }
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw DbError::unreachable("cannot open the SQLite database: " + std::string(std::strerror(errno)));
  ::fchmod(fd, 0600);
  ::close(fd);
  for (const char* suffix : {"-wal", "-shm"}) ::chmod((path + suffix).c_str(), 0600);  // absent is fine
}

class SqliteConnection final : public Sql {
 public:
  SqliteConnection(const std::string& path, std::chrono::seconds wait) {
    configure_sqlite_once();
    int rc = sqlite3_open_v2(path.c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      throw DbError::unreachable("cannot open the SQLite database: " + msg);
    }
    sqlite3_busy_timeout(db_, static_cast<int>(std::chrono::milliseconds(wait).count()));
    exec_plain("PRAGMA journal_mode = WAL");
    // Each commit's WAL frames reach the disk before it is acknowledged, so a power loss keeps it.
    exec_plain("PRAGMA synchronous = FULL");
    exec_plain("PRAGMA foreign_keys = ON");
  }
  ~SqliteConnection() override {
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }

  Rows query(std::string_view sql, const Params& params) override {
    sqlite3_stmt* stmt = prepare(sql);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    for (size_t i = 0; i < params.size(); ++i) {
      std::string name = "$" + std::to_string(i + 1);
      int index = sqlite3_bind_parameter_index(stmt, name.c_str());
      if (index == 0) continue;  // not used by this statement
      int rc = std::visit(
          [&](const auto& v) -> int {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) return sqlite3_bind_null(stmt, index);
            else if constexpr (std::is_same_v<T, int64_t>) return sqlite3_bind_int64(stmt, index, v);
            else return sqlite3_bind_text(stmt, index, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
          },
          params[i]);
      if (rc != SQLITE_OK) fail("bind");
    }
    Rows rows;
    for (;;) {
      int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        sqlite3_reset(stmt);
        fail("step", rc);
      }
      int n = sqlite3_column_count(stmt);
      Row& row = rows.emplace_back();
      row.reserve(n, 32 * static_cast<size_t>(n));  // texts are mostly ids and short names: one allocation
      for (int c = 0; c < n; ++c) {
        if (sqlite3_column_type(stmt, c) == SQLITE_NULL) {
          row.add_null();
        } else {
          const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
          row.add(std::string_view(p, sqlite3_column_bytes(stmt, c)));
        }
      }
    }
    changes_ = sqlite3_changes64(db_);
    sqlite3_reset(stmt);
    return rows;
  }
  int64_t changes() const override { return changes_; }

  void exec_plain(const char* sql) {
    char* err = nullptr;
    if (int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err); rc != SQLITE_OK) {
      std::string msg = std::string("SQLite: ") + (err ? err : "unknown error");
      sqlite3_free(err);
      throw unavailable_code(rc) ? DbError::unreachable(msg) : DbError(msg);
    }
  }

 private:
  sqlite3_stmt* prepare(std::string_view sql) {
    auto it = cache_.find(sql);
    if (it != cache_.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) fail("prepare");
    cache_.emplace(std::string(sql), stmt);
    return stmt;
  }
  [[noreturn]] void fail(const char* what, int rc = 0) {
    int code = rc ? rc : sqlite3_errcode(db_);
    bool conflict = (code & 0xff) == SQLITE_CONSTRAINT &&
                    (sqlite3_extended_errcode(db_) == SQLITE_CONSTRAINT_UNIQUE ||
                     sqlite3_extended_errcode(db_) == SQLITE_CONSTRAINT_PRIMARYKEY);
    std::string msg = std::string("SQLite ") + what + ": " + sqlite3_errmsg(db_);
    if (unavailable_code(code)) throw DbError::unreachable(msg);
    if (sqlite3_extended_errcode(db_) == SQLITE_CONSTRAINT_FOREIGNKEY) throw DbError::gone(msg);
    throw DbError(msg, conflict);
  }

  sqlite3* db_ = nullptr;
  TextMap<sqlite3_stmt*> cache_;
  int64_t changes_ = 0;
};

class SqliteDatabase final : public Database {
 public:
  SqliteDatabase(std::string path, size_t pool_size, std::chrono::seconds wait)
      : path_(std::move(path)),
        wait_(wait),
        pool_([this] { return std::make_unique<SqliteConnection>(path_, wait_); }, pool_size, wait) {
    make_private(path_);
    pool_.take();  // opens the file now, so a bad path fails at start
  }

  void transact(Access access, const std::function<void(Sql&)>& work) override {
    // Writers of this process queue here rather than in SQLite's busy handler, which sleeps in whole
    // milliseconds; other processes on the same file still meet the busy timeout.
    std::unique_lock<std::timed_mutex> writer;
    if (access == Access::write) {
      writer = std::unique_lock(write_mutex_, std::defer_lock);
      if (!writer.try_lock_for(wait_)) throw DbError::unreachable("SQLite: the database stays locked");
    }
    auto lease = pool_.take();
    // Through query(), so that these are prepared once per connection like every other statement.
    lease->query(access == Access::write ? "BEGIN IMMEDIATE" : "BEGIN", {});
    try {
      work(*lease);
      lease->query("COMMIT", {});
    } catch (...) {
      try {
        lease->query("ROLLBACK", {});
      } catch (...) {
        lease.mark_broken();
      }
      throw;
    }
  }
  void lock_for_migration(Sql&) override {}  // BEGIN IMMEDIATE already excludes other writers
  void lock_rows(Sql&, std::string_view, const Params&) override {}  // so it does here
  std::string engine() const override { return "sqlite"; }

  // The write-ahead log keeps the pages a deletion freed until a checkpoint; this one also cuts the file back.
  void reclaim() override {
    std::unique_lock writer(write_mutex_, std::defer_lock);
    if (!writer.try_lock_for(wait_)) return;  // busy: the next automatic checkpoint does it
    auto lease = pool_.take();
    lease->exec_plain("PRAGMA wal_checkpoint(TRUNCATE)");
  }

 private:
  std::string path_;
  std::chrono::seconds wait_;
  std::timed_mutex write_mutex_;
  Pool<SqliteConnection> pool_;
};

}  // namespace

std::unique_ptr<Database> open_sqlite(const std::string& path, size_t pool_size, std::chrono::seconds wait) {
  return std::make_unique<SqliteDatabase>(path, pool_size, wait);
}

}  // namespace orvanel::backend
