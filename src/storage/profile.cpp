#include "storage/profile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/atomic_file.h"
#include "common/os_error.h"
#include "platform/folders.h"

namespace orvanel {
namespace {

constexpr std::string_view kChangeKey = "last_profile_change_at";
constexpr std::string_view kSnapshotKey = "last_snapshot_at";

class Fd {
 public:
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  void reset(int fd) {
    close();
    fd_ = fd;
  }
  int get() const { return fd_; }
  int close() {
    int rc = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return rc;
  }

 private:
  int fd_ = -1;
};

// A stored time; missing, empty and unparsable texts all count as none.
Result<std::optional<Timestamp>> read_time(Database& db, std::string_view key) {
  auto text = get_meta(db, key);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::optional<Timestamp>();
  auto parsed = parse_timestamp(**text);
  if (!parsed) return std::optional<Timestamp>();
  return std::optional<Timestamp>(*parsed);
}

// Whether the profile has been unchanged for the period and has no snapshot of its current state.
// Differences are taken in 128 bits: the longest period is beyond 64-bit nanoseconds.
Result<bool> snapshot_due(Database& db, Timestamp now, int64_t stable_days) {
  auto changed = read_time(db, kChangeKey);
  if (!changed) return std::unexpected(changed.error());
  auto snapshot = read_time(db, kSnapshotKey);
  if (!snapshot) return std::unexpected(snapshot.error());
  if (!*changed) return false;

  constexpr __int128 kNanosPerSecond = 1'000'000'000;
  auto nanos = [](const Timestamp& t) { return static_cast<__int128>(t.seconds) * kNanosPerSecond + t.nanos; };
  const __int128 period = static_cast<__int128>(stable_days < 0 ? 0 : stable_days) * 86'400 * kNanosPerSecond;
  if (nanos(now) - nanos(**changed) < period) return false;
  if (*snapshot && **snapshot >= **changed) return false;
  return true;
}

// Copies the database file to `target` through "<target>.part", durable on disk; the store's hook sees the
// copy before it takes the target's name. `source` stays open for the caller to close once the transaction
// has ended.
Result<void> copy_file_durably(const std::filesystem::path& from, const std::filesystem::path& target, Fd& source,
                               const StoreEnv& env) {
  source.reset(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) return fail(os_error_text(errno));
  std::filesystem::path part = target;
  part += ".part";
  auto writer = AtomicFileWriter::open(target, 0600, std::move(part));
  if (!writer) return std::unexpected(writer.error());
  if (auto copied = writer->copy_from(source.get()); !copied) return copied;
  return writer->commit([&](const std::filesystem::path& copy) -> Result<void> {
    if (env.after_snapshot_copy) env.after_snapshot_copy(copy);
    return {};
  });
}

}  // namespace

std::string snapshot_file_name(const Timestamp& at) {
  std::string stamp = format_timestamp(at);
  for (char& c : stamp) {
    if (c == ':') c = '-';
  }
  return "snapshot_" + stamp + ".db";
}

Result<std::optional<std::string>> load_profile(const AppPaths& paths, const StoreEnv& env) {
  auto db = open_db(paths.db_path, env);
  if (!db) return std::unexpected(db.error());
  return load_profile(*db);
}

Result<std::optional<std::string>> load_profile(Database& db) {
  auto select = db.prepare("SELECT data FROM profile WHERE id=1");
  if (!select) return std::unexpected(select.error());
  auto row = select->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(select->column_text(0).value_or(""));
}

Result<void> save_profile(const AppPaths& paths, std::string_view profile_json, const StoreEnv& env) {
  auto db = open_db(paths.db_path, env);
  if (!db) return std::unexpected(db.error());
  return save_profile(*db, profile_json, env);
}

Result<void> save_profile(Database& db, std::string_view profile_json, const StoreEnv& env) {
  auto written = WriteTransaction::begin(db);
  if (!written) return std::unexpected(written.error());
  auto update = db.prepare("UPDATE profile SET data=? WHERE id=1");
  if (!update) return std::unexpected(update.error());
  if (auto bound = update->bind(1, profile_json); !bound) return bound;
  if (auto ran = update->run(); !ran) return ran;
  // A separate statement: should the stamp fail, the user's text is still kept, and the failure reported.
  // A full disk or an I/O error has SQLite roll the whole transaction back: then nothing was kept, and the
  // answer is the stamp's own error, never COMMIT's "no transaction is active".
  auto stamped = set_meta(db, kChangeKey, env.now_text());
  if (stamped) return written->commit();
  if (db.in_transaction()) (void)written->commit();
  return stamped;
}

Result<std::optional<std::string>> maybe_snapshot(const AppPaths& paths, int64_t stable_days, const StoreEnv& env) {
  if (stable_days > kMaxStableDays) {
    return fail("stable period too long: at most " + std::to_string(kMaxStableDays) + " days");
  }
  auto db = open_db(paths.db_path, env);
  if (!db) return std::unexpected(db.error());
  const Timestamp now = env.now();
  auto due = snapshot_due(*db, now, stable_days);
  if (!due) return std::unexpected(due.error());
  if (!*due) return std::optional<std::string>();

  // Hold the write lock from the second look to the new stamp: no writer can change the file under the
  // copy, and no second snapshot of the same state can start.
  // Declared before the transaction and so closed only after its COMMIT or ROLLBACK: on Linux, closing any
  // descriptor of the database file drops every POSIX lock this process holds on it.
  Fd source;
  auto written = WriteTransaction::begin(*db);
  if (!written) return std::unexpected(written.error());
  due = snapshot_due(*db, now, stable_days);
  if (!due) return std::unexpected(due.error());
  if (!*due) return std::optional<std::string>();

  const std::filesystem::path target = paths.backups_dir / snapshot_file_name(now);
  // Once renamed, the snapshot file stays even if the folder's sync or the stamp fails; the next call then
  // copies again.
  if (auto copied = copy_file_durably(paths.db_path, target, source, env); !copied) {
    return std::unexpected(copied.error());
  }
  if (auto stamped = set_meta(*db, kSnapshotKey, env.now_text()); !stamped) return std::unexpected(stamped.error());
  if (auto committed = written->commit(); !committed) return std::unexpected(committed.error());
  return std::optional<std::string>(platform::path_to_display_text(target));
}

}  // namespace orvanel
