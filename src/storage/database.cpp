#include "storage/database.h"

#include <sqlite3.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "common/hex.h"
#include "security/keys.h"

namespace orvanel {
namespace {

constexpr const char* kCreateTables[] = {
    "CREATE TABLE IF NOT EXISTS profile (\n"
    "  id INTEGER PRIMARY KEY CHECK (id = 1),\n"
    "  data TEXT NOT NULL\n"
    ")",
    "CREATE TABLE IF NOT EXISTS meta (\n"
    "  key TEXT PRIMARY KEY,\n"
    "  value TEXT NOT NULL\n"
    ")",
    "CREATE TABLE IF NOT EXISTS files (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  kind TEXT NOT NULL,\n"
    "  original_name TEXT NOT NULL,\n"
    "  stored_path TEXT NOT NULL,\n"
    "  mime TEXT,\n"
    "  size INTEGER NOT NULL,\n"
    "  created_at TEXT NOT NULL,\n"
    "  folder_id INTEGER REFERENCES folders(id)\n"
    ")",
    "CREATE TABLE IF NOT EXISTS folders (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  name TEXT NOT NULL,\n"
    "  parent_id INTEGER REFERENCES folders(id) ON DELETE CASCADE,\n"
    "  category TEXT,\n"
    "  created_at TEXT NOT NULL,\n"
    "  updated_at TEXT NOT NULL\n"
    ")",
    "CREATE TABLE IF NOT EXISTS folder_shares (\n"
    "  folder_id INTEGER NOT NULL REFERENCES folders(id) ON DELETE CASCADE,\n"
    "  principal TEXT NOT NULL,\n"
    "  permission TEXT NOT NULL,\n"
    "  created_at TEXT NOT NULL,\n"
    "  PRIMARY KEY(folder_id, principal)\n"
    ")",
};

constexpr const char* kCreateIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_folders_parent ON folders(parent_id)",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_folders_category ON folders(category) WHERE category IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS idx_folder_shares_folder ON folder_shares(folder_id)",
};
constexpr const char* kAddFolderIdColumn = "ALTER TABLE files ADD COLUMN folder_id INTEGER REFERENCES folders(id)";
constexpr const char* kCreateFilesFolderIndex = "CREATE INDEX IF NOT EXISTS idx_files_folder ON files(folder_id)";
constexpr const char* kJournalMode = "PRAGMA journal_mode=PERSIST";
// A database that needs nothing: everything the statements above make is there (five tables, four indexes;
// the files index stands on the migrated column) and so is the profile row, whose text is not read. One statement instead of a dozen
// on every profile load and save; it fails to prepare while the profile table is missing.
constexpr std::string_view kReady =
    "SELECT (SELECT count(*) FROM sqlite_master WHERE"
    " (type='table' AND name IN ('profile','meta','files','folders','folder_shares')) OR"
    " (type='index' AND name IN ('idx_folders_parent','idx_folders_category','idx_folder_shares_folder',"
    "'idx_files_folder'))) = 9 AND EXISTS (SELECT 1 FROM profile WHERE id=1)";
// Only whether the row is there: its text (the whole profile) is never read, so never decrypted.
constexpr std::string_view kProfileRowExists = "SELECT 1 FROM profile WHERE id=1";
constexpr std::string_view kInsertProfile = "INSERT INTO profile (id, data) VALUES (1, ?)";

// The count of open connections and whether the store is closed.
struct StoreGate {
  std::mutex mutex;
  std::condition_variable idle;
  size_t open = 0;
  bool closed = false;
};
StoreGate& store_gate() {
  static StoreGate gate;
  return gate;
}

std::unexpected<Error> sqlite_error(sqlite3* db) { return fail(db ? sqlite3_errmsg(db) : "out of memory"); }

// False also when the statement cannot be prepared: the full path then meets the cause again and says it.
bool ready(Database& db) {
  auto check = db.prepare(kReady);
  if (!check) return false;
  auto row = check->step();
  return row && *row && check->column_int64(0) == 1;
}

// Creates what is missing of the schema and migrates an old files table.
Result<void> make_schema(Database& db) {
  for (const char* sql : kCreateTables) {
    if (auto made = db.exec(sql); !made) return made;
  }
  // An index that cannot be made costs speed, not data; the next init tries again.
  for (const char* sql : kCreateIndexes) (void)db.exec(sql);

  auto has_column = has_folder_id_column(db);
  if (!has_column) return std::unexpected(has_column.error());
  if (!*has_column) (void)db.exec(kAddFolderIdColumn);
  (void)db.exec(kCreateFilesFolderIndex);
  return {};
}

// Whether profile row 1 exists.
Result<bool> profile_row_exists(Database& db) {
  auto select = db.prepare(kProfileRowExists);
  if (!select) return std::unexpected(select.error());
  return select->step();
}

// Seeds a new database: the profile row and its change and snapshot history, as one unit. Runs only when
// the row was missing, and looks again under the write lock in case another connection seeded it first.
Result<void> seed_profile(Database& db, const StoreEnv& env) {
  if (auto begun = db.exec("BEGIN IMMEDIATE"); !begun) return begun;
  auto body = [&]() -> Result<void> {
    auto exists = profile_row_exists(db);
    if (!exists) return std::unexpected(exists.error());
    if (*exists) return {};
    auto insert = db.prepare(kInsertProfile);
    if (!insert) return std::unexpected(insert.error());
    if (auto bound = insert->bind(1, std::string_view("{}")); !bound) return bound;
    if (auto ran = insert->run(); !ran) return ran;
    if (auto set = set_meta(db, "last_profile_change_at", env.now_text()); !set) return set;
    if (auto set = set_meta(db, "last_snapshot_at", ""); !set) return set;
    return {};
  };
  auto done = body();
  if (!done) {
    db.rollback_quietly();
    return done;
  }
  if (auto committed = db.exec("COMMIT"); !committed) {
    db.rollback_quietly();
    return committed;
  }
  return {};
}

}  // namespace

Result<Key32> StoreEnv::database_key() const { return db_key ? db_key() : orvanel::db_key(); }
Result<Key32> StoreEnv::upload_key() const { return device_key ? device_key() : orvanel::device_key(); }
Timestamp StoreEnv::now() const { return clock ? clock() : system_now(); }
std::string StoreEnv::now_text() const { return format_timestamp(now()); }

Result<StoreHold> StoreHold::take() {
  StoreGate& gate = store_gate();
  std::lock_guard lock(gate.mutex);
  if (gate.closed) return fail(std::string(kStoreClosed));
  ++gate.open;
  StoreHold hold;
  hold.held_ = true;
  return hold;
}

StoreHold& StoreHold::operator=(StoreHold&& other) noexcept {
  if (this != &other) {
    StoreHold dropped(std::move(*this));
    held_ = other.held_;
    other.held_ = false;
  }
  return *this;
}

StoreHold::~StoreHold() {
  if (!held_) return;
  StoreGate& gate = store_gate();
  std::lock_guard lock(gate.mutex);
  if (--gate.open == 0) gate.idle.notify_all();
}

Result<StoreClosure> StoreClosure::close(std::chrono::milliseconds patience) {
  StoreGate& gate = store_gate();
  std::unique_lock lock(gate.mutex);
  if (gate.closed) return fail(std::string(kStoreClosed));
  gate.closed = true;
  if (!gate.idle.wait_for(lock, patience, [&] { return gate.open == 0; })) {
    gate.closed = false;
    return fail(std::string(kStoreBusy));
  }
  StoreClosure closure;
  closure.closed_ = true;
  return closure;
}

StoreClosure::~StoreClosure() {
  if (!closed_) return;
  StoreGate& gate = store_gate();
  std::lock_guard lock(gate.mutex);
  gate.closed = false;
}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    if (db_) sqlite3_close_v2(db_);
    db_ = other.db_;
    other.db_ = nullptr;
    hold_ = std::move(other.hold_);
  }
  return *this;
}

Database::~Database() {
  if (db_) sqlite3_close_v2(db_);
}

Result<void> Database::exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return sqlite_error(db_);
  return {};
}

Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return sqlite_error(db_);
  }
  return Statement(db_, stmt);
}

int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
bool Database::in_transaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

void Database::rollback_quietly() {
  if (in_transaction()) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::string Database::error_message() const { return db_ ? sqlite3_errmsg(db_) : "out of memory"; }

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Result<void> Statement::check_bind(int rc) {
  if (rc != SQLITE_OK) return sqlite_error(db_);
  return {};
}

Result<void> Statement::bind(int index, int64_t value) { return check_bind(sqlite3_bind_int64(stmt_, index, value)); }

Result<void> Statement::bind(int index, std::string_view text) {
  // A non-null pointer even for empty text, so that "" binds as text and not as NULL.
  const char* data = text.data() ? text.data() : "";
  return check_bind(sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> Statement::bind(int index, std::optional<int64_t> value) {
  return value ? bind(index, *value) : bind_null(index);
}

Result<void> Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Result<void> Statement::bind_null(int index) { return check_bind(sqlite3_bind_null(stmt_, index)); }

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return sqlite_error(db_);
}

Result<void> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
  }
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }

std::optional<std::string> Statement::column_text(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  if (!text) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

SecretBuffer key_batch(const Key32& key) {
  static constexpr std::string_view head = "PRAGMA key = \"x'";
  static constexpr std::string_view tail = "'\";\nPRAGMA cipher_compatibility = 4;";
  // The text plus its terminating NUL, which sqlite3_exec needs.
  SecretBuffer batch(head.size() + 2 * Key32::size() + tail.size() + 1);
  char* out = reinterpret_cast<char*>(batch.data());
  out = std::copy(head.begin(), head.end(), out);
  out = write_hex(key.span(), out);
  out = std::copy(tail.begin(), tail.end(), out);
  *out = '\0';
  return batch;
}

Result<Database> open_db(const std::filesystem::path& db_path, const StoreEnv& env) {
  // Counted before the key is read, so that a closed store's key cells are left alone too.
  auto hold = StoreHold::take();
  if (!hold) return std::unexpected(hold.error());
  auto key = env.database_key();
  if (!key) return std::unexpected(key.error());

  sqlite3* handle = nullptr;
  int rc = sqlite3_open_v2(db_path.c_str(), &handle,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  Database db(handle, std::move(*hold));  // closes the handle on every path below
  if (rc != SQLITE_OK) return sqlite_error(handle);
  sqlite3_extended_result_codes(handle, 1);
  sqlite3_busy_timeout(handle, 5000);

  SecretBuffer batch = key_batch(*key);
  if (sqlite3_exec(handle, batch.c_str_unterminated(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    return fail("failed to set SQLCipher key: " + db.error_message());
  }
  // A deleted journal makes a commit durable only once its folder is synced, which SQLite does not do; a
  // kept one is durable when its zeroed header is synced, and saves creating and deleting a file per write.
  if (auto kept = db.exec(kJournalMode); !kept) return std::unexpected(kept.error());
  return db;
}

Result<void> init_db(Database& db, const StoreEnv& env) {
  if (ready(db)) return {};
  if (auto made = make_schema(db); !made) return made;
  auto exists = profile_row_exists(db);
  if (!exists) return std::unexpected(exists.error());
  if (!*exists) return seed_profile(db, env);
  return {};
}

Result<void> init_db(const AppPaths& paths, const StoreEnv& env) {
  auto db = open_db(paths.db_path, env);
  if (!db) return std::unexpected(db.error());
  return init_db(*db, env);
}

Result<std::optional<std::string>> get_meta(Database& db, std::string_view key) {
  auto select = db.prepare("SELECT value FROM meta WHERE key=?1");
  if (!select) return std::unexpected(select.error());
  if (auto bound = select->bind(1, key); !bound) return std::unexpected(bound.error());
  auto row = select->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(select->column_text(0).value_or(""));
}

Result<void> set_meta(Database& db, std::string_view key, std::string_view value) {
  auto upsert = db.prepare(
      "INSERT INTO meta(key,value) VALUES(?1,?2)\n"
      "  ON CONFLICT(key) DO UPDATE SET value=excluded.value");
  if (!upsert) return std::unexpected(upsert.error());
  if (auto bound = upsert->bind(1, key); !bound) return bound;
  if (auto bound = upsert->bind(2, value); !bound) return bound;
  return upsert->run();
}

Result<bool> has_folder_id_column(Database& db) {
  auto info = db.prepare("PRAGMA table_info(files)");
  if (!info) return std::unexpected(info.error());
  for (;;) {
    auto row = info->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return false;
    // A name that cannot be read as text is no match.
    if (info->column_text(1) == std::optional<std::string>("folder_id")) return true;
  }
}

std::string store_busy_text() {
  return "The store is busy with another change: this one could not start within " +
         std::to_string(kWriteWait.count()) + " seconds and was not saved. Try again.";
}

Result<WriteTransaction> WriteTransaction::begin(Database& db) {
  // One place for the whole process: the program has one database, and tests that share a process only
  // queue a little longer.
  static std::timed_mutex writer;
  std::unique_lock place(writer, kWriteWait);
  if (!place.owns_lock()) return fail(store_busy_text());
  // Another process's writer is waited for by SQLite's busy handler, no longer than kWriteWait.
  sqlite3_busy_timeout(db.handle(), static_cast<int>(std::chrono::milliseconds(kWriteWait).count()));
  const int rc = sqlite3_exec(db.handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if ((rc & 0xff) == SQLITE_BUSY) return fail(store_busy_text());
  if (rc != SQLITE_OK) return sqlite_error(db.handle());
  return WriteTransaction(db, std::move(place));
}

WriteTransaction::WriteTransaction(WriteTransaction&& other) noexcept
    : db_(other.db_), place_(std::move(other.place_)) {
  other.db_ = nullptr;
}

WriteTransaction::~WriteTransaction() {
  if (db_) db_->rollback_quietly();
}

Result<void> WriteTransaction::commit() {
  Database* db = std::exchange(db_, nullptr);
  if (auto committed = db->exec("COMMIT"); !committed) {
    db->rollback_quietly();
    return committed;
  }
  place_.unlock();
  return {};
}

}  // namespace orvanel
