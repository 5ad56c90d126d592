#pragma once
// The storage seam: one small SQL interface with an SQLite and a PostgreSQL implementation. Statements are
// written once, in the dialect both engines share, with $1..$n placeholders; every value is a bound parameter.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace orvanel::backend {

// A database failure. `conflict` marks a unique-key violation, which callers may turn into an answer;
// `unavailable` a database that cannot be reached, timed out or refuses writes, which may pass.
struct DbError : std::runtime_error {
  explicit DbError(const std::string& what, bool conflict = false) : std::runtime_error(what), conflict(conflict) {}
  static DbError unreachable(const std::string& what) {
    DbError e(what);
    e.unavailable = true;
    return e;
  }
  // A row the statement refers to is gone: another transaction deleted it meanwhile.
  static DbError gone(const std::string& what) {
    DbError e(what);
    e.missing = true;
    return e;
  }
  // The engine rolled the transaction back to end a deadlock or a serialization conflict: run it again.
  static DbError rolled_back(const std::string& what) {
    DbError e = unreachable(what);
    e.retry = true;
    return e;
  }
  // The engine cancelled a statement that waited too long: worth one more run.
  static DbError cancelled_by_timeout(const std::string& what) {
    DbError e = rolled_back(what);
    e.cancelled = true;
    return e;
  }
  bool conflict;
  bool cancelled = false;
  bool unavailable = false;
  bool missing = false;
  bool retry = false;
};

// How long a statement, a connection attempt, a lock and a free pooled connection are waited for, unless the
// settings say otherwise.
constexpr std::chrono::seconds kDatabaseWait{5};

using Param = std::variant<std::nullptr_t, int64_t, std::string>;
using Params = std::vector<Param>;

// One result row. Its texts share one buffer, so a row costs two allocations rather than one a cell: listings
// return hundreds of short texts (ids, e-mail addresses), and their allocations dominated a listing's cost.
class Row {
 public:
  Row() = default;
  void reserve(size_t cells, size_t bytes) {
    cells_.reserve(cells);
    data_.reserve(bytes);
  }
  void add(std::string_view text) {
    cells_.push_back({static_cast<uint32_t>(data_.size()), static_cast<uint32_t>(text.size())});
    data_.append(text);
  }
  void add_null() { cells_.push_back({static_cast<uint32_t>(data_.size()), kNull}); }

  bool is_null(size_t i) const { return cells_.at(i).size == kNull; }
  std::string text(size_t i) const { return std::string(view(i)); }  // throws on NULL
  std::optional<std::string> optional_text(size_t i) const {
    if (is_null(i)) return std::nullopt;
    return text(i);
  }
  int64_t integer(size_t i) const;  // throws on NULL or non-number
  size_t size() const { return cells_.size(); }

 private:
  static constexpr uint32_t kNull = std::numeric_limits<uint32_t>::max();
  struct Cell {
    uint32_t offset;
    uint32_t size;  // kNull for NULL
  };
  std::string_view view(size_t i) const;  // throws on NULL

  std::string data_;
  std::vector<Cell> cells_;
};
using Rows = std::vector<Row>;

// Hashes std::string and std::string_view alike, so that a cache keyed by statement text is searched with the
// caller's text as it is, without copying it on every statement.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
template <typename V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// Runs statements inside the current transaction.
class Sql {
 public:
  virtual ~Sql() = default;
  virtual Rows query(std::string_view sql, const Params& params = {}) = 0;
  // Rows changed by the last statement.
  virtual int64_t changes() const = 0;
};

enum class Access { read, write };

class Database {
 public:
  virtual ~Database() = default;
  // Runs `work` in one transaction on a pooled connection: committed when it returns, rolled back when it
  // throws. A write transaction on SQLite takes the write lock at its start, so read-then-write cannot deadlock.
  virtual void transact(Access access, const std::function<void(Sql&)>& work) = 0;
  // Serialises schema changes between processes sharing one database.
  virtual void lock_for_migration(Sql& sql) = 0;
  // Takes the write locks of the rows `select` finds now, ahead of the statement that will need them, so that
  // a transaction meets rows in the order the other writers do.
  virtual void lock_rows(Sql& sql, std::string_view select, const Params& params) = 0;
  // Gives the space of a large deletion back to the file system where the engine would keep it.
  virtual void reclaim() {}
  virtual std::string engine() const = 0;
};

// `wait` bounds each wait for the database (see kDatabaseWait).
std::unique_ptr<Database> open_sqlite(const std::string& path, size_t pool_size,
                                      std::chrono::seconds wait = kDatabaseWait);
std::unique_ptr<Database> open_postgres(const std::string& connection_string, size_t pool_size,
                                        std::chrono::seconds wait = kDatabaseWait);

// Applies the versioned migrations not applied yet, up to `last_version`, each in its own transaction.
void migrate(Database& db, int last_version = std::numeric_limits<int>::max());

// A small pool of connections of type C, created on demand, at most `limit` at once; a free one is waited for
// at most `wait`.
template <typename C>
class Pool {
 public:
  using Factory = std::function<std::unique_ptr<C>()>;
  Pool(Factory factory, size_t limit, std::chrono::seconds wait = kDatabaseWait)
      : factory_(std::move(factory)), limit_(limit ? limit : 1), wait_(wait) {}

  class Lease {
   public:
    Lease(Pool& pool, std::unique_ptr<C> c) : pool_(&pool), c_(std::move(c)) {}
    Lease(Lease&& other) noexcept = default;
    ~Lease() {
      if (c_ && !broken_) pool_->give_back(std::move(c_));
      else if (c_) pool_->forget();
    }
    C& operator*() { return *c_; }
    C* operator->() { return c_.get(); }
    // The connection is unusable; it is closed instead of returned.
    void mark_broken() { broken_ = true; }

   private:
    Pool* pool_;
    std::unique_ptr<C> c_;
    bool broken_ = false;
  };

  Lease take();

 private:
  void give_back(std::unique_ptr<C> c);
  void forget();

  Factory factory_;
  size_t limit_;
  std::chrono::seconds wait_;
  size_t open_ = 0;
  std::vector<std::unique_ptr<C>> idle_;
  std::mutex mutex_;
  std::condition_variable cv_;
};

}  // namespace orvanel::backend

#include "db_pool.inl"
