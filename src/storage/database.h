#pragma once
// The encrypted database: one SQLCipher file, one short-lived connection per storage operation.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/time.h"
#include "paths/app_paths.h"
#include "security/secret.h"

struct sqlite3;
struct sqlite3_stmt;

namespace orvanel {

// What a storage operation takes from its surroundings. Left empty, each member means the real thing: the
// key cells of the security module and the system clock. Tests and benchmarks fill in their own.
struct StoreEnv {
  std::function<Result<Key32>()> db_key;
  std::function<Result<Key32>()> device_key;
  Clock clock;
  // Called while a snapshot copy is complete but not yet renamed, the database still locked for writing.
  std::function<void(const std::filesystem::path& copy)> after_snapshot_copy;

  Result<Key32> database_key() const;
  Result<Key32> upload_key() const;
  Timestamp now() const;
  std::string now_text() const;
};

class Statement;

// One open connection counted by the store, so that closing the store can wait for it; gone when dropped.
class StoreHold {
 public:
  StoreHold() = default;
  StoreHold(StoreHold&& other) noexcept : held_(other.held_) { other.held_ = false; }
  StoreHold& operator=(StoreHold&& other) noexcept;
  ~StoreHold();
  // Error while the store is closed: kStoreClosed.
  static Result<StoreHold> take();

 private:
  bool held_ = false;
};

// While it lives, no connection is open and none can be opened: the store's files may go.
class StoreClosure {
 public:
  StoreClosure(StoreClosure&& other) noexcept : closed_(other.closed_) { other.closed_ = false; }
  StoreClosure& operator=(StoreClosure&&) = delete;
  ~StoreClosure();
  // Refuses new connections, then waits up to `patience` for the open ones to close. Error:
  // kStoreBusy, and the store is open again.
  static Result<StoreClosure> close(std::chrono::milliseconds patience);

 private:
  StoreClosure() = default;
  bool closed_ = false;
};

inline constexpr std::string_view kStoreClosed = "The database is closed";
inline constexpr std::string_view kStoreBusy = "The database is still in use; try again";

// An open, keyed connection; closed when dropped.
class Database {
 public:
  Database() = default;
  explicit Database(sqlite3* handle, StoreHold hold = {}) : db_(handle), hold_(std::move(hold)) {}
  Database(Database&& other) noexcept : db_(other.db_), hold_(std::move(other.hold_)) { other.db_ = nullptr; }
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  sqlite3* handle() const { return db_; }
  // Runs one or more statements without results.
  Result<void> exec(const char* sql);
  Result<Statement> prepare(std::string_view sql);
  int64_t last_insert_rowid() const;
  bool in_transaction() const;
  // ROLLBACK when a transaction is open; its own failure is of no use to anyone.
  void rollback_quietly();
  std::string error_message() const;

 private:
  sqlite3* db_ = nullptr;
  StoreHold hold_;  // after db_: released once the handle is closed
};

// A prepared statement bound to its connection; finalized when dropped.
class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Result<void> bind(int index, int64_t value);
  Result<void> bind(int index, std::string_view text);
  Result<void> bind(int index, std::optional<int64_t> value);
  Result<void> bind(int index, const std::optional<std::string>& text);
  Result<void> bind_null(int index);

  // One step: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps to the end of a statement that returns no rows.
  Result<void> run();

  bool is_null(int column) const;
  int64_t column_int64(int column) const;
  // Text of a column, byte for byte; nullopt when the value is NULL.
  std::optional<std::string> column_text(int column) const;

 private:
  Result<void> check_bind(int rc);
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// A write transaction: this process's one writer place, then BEGIN IMMEDIATE, so that writes queue for each
// other instead of meeting in SQLite's file locks (whose waiting starves some writers, and which refuses at
// once a deferred transaction that must upgrade). Rolled back when dropped uncommitted.
class WriteTransaction {
 public:
  // Waits at most kWriteWait for the writer's place and for other processes' writers; past that the
  // answer says in words that the store is busy.
  static Result<WriteTransaction> begin(Database& db);
  WriteTransaction(WriteTransaction&& other) noexcept;
  WriteTransaction& operator=(WriteTransaction&&) = delete;
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  ~WriteTransaction();

  Result<void> commit();

 private:
  WriteTransaction(Database& db, std::unique_lock<std::timed_mutex> place) : db_(&db), place_(std::move(place)) {}
  Database* db_;
  std::unique_lock<std::timed_mutex> place_;
};

inline constexpr std::chrono::seconds kWriteWait{10};
// The answer of a write that could not start within kWriteWait.
std::string store_busy_text();

// The error text of a required row that is missing.
inline constexpr std::string_view kNoRows = "Query returned no rows";

// Opens and keys the database file (created when missing; its folder must exist).
Result<Database> open_db(const std::filesystem::path& db_path, const StoreEnv& env = {});
// Creates and migrates the schema and seeds the profile row; harmless to repeat. Cheap on a database that
// is ready: one statement that finds the schema whole and the profile row there, without reading its text.
Result<void> init_db(Database& db, const StoreEnv& env = {});
// The same on a connection of its own.
Result<void> init_db(const AppPaths& paths, const StoreEnv& env = {});

Result<std::optional<std::string>> get_meta(Database& db, std::string_view key);
Result<void> set_meta(Database& db, std::string_view key, std::string_view value);
// Whether `files` has the folder_id column, from "PRAGMA table_info(files)".
Result<bool> has_folder_id_column(Database& db);

// The batch that keys a connection: the raw key as 64 lower-case hex digits, then the file format version.
SecretBuffer key_batch(const Key32& key);

}  // namespace orvanel
