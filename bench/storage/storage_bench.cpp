// The store's per-command costs, each beside the bare work it wraps: plain (unencrypted) SQLite on the same
// library for the database, and a bare AES-GCM seal plus an atomic write for uploads.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/atomic_file.h"
#include "security/cipher.h"
#include "storage/database.h"
#include "storage/profile.h"
#include "storage/uploads.h"

namespace orvanel {
namespace {

// A throw-away data tree holding the encrypted store made by init_db, next to a plain SQLite file
// with the same two tables. Everything is removed when the object is destroyed.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvanel-bench.XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in the string's buffer in place, and the result becomes dir_.
    dir_ = mkdtemp(pattern.data());
    paths_ = app_paths_for(dir_ / "data");
    if (!ensure_app_dirs(paths_)) std::abort();
    // Fixed, distinct keys: byte 5 is 0x05 in the database key and 0x85 in the device key.
    for (uint8_t i = 0; i < 32; ++i) {
      key_.data()[i] = i;
      device_key_.data()[i] = static_cast<uint8_t>(0x80 | i);
    }
    // The callbacks capture this, so they stay valid only while this object lives at its address,
    // which holds for the function-local static.
    env_.db_key = [this] { return Result<Key32>(key_); };
    env_.device_key = [this] { return Result<Key32>(device_key_); };
    if (!init_db(paths_, env_)) std::abort();
    plain_db_ = dir_ / "plain.db";
    Plain plain(plain_db_);
    // Each table gets one seeded row, so the benchmarks' UPDATE and SELECT find a row from the
    // first iteration.
    if (sqlite3_exec(plain.db,
                 "CREATE TABLE profile (id INTEGER PRIMARY KEY CHECK (id = 1), data TEXT NOT NULL);"
                 "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                 "INSERT INTO profile VALUES (1, '{}');"
                 "INSERT INTO meta VALUES ('last_profile_change_at', '2026-03-01T09:05:07Z');",
                 nullptr, nullptr, nullptr) != SQLITE_OK) {
      std::abort();
    }
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // An unencrypted connection opened the way open_db opens, without the key batch.
  struct Plain {
    explicit Plain(const std::filesystem::path& path) {
      // SQLITE_OPEN_CREATE makes the file on first open; no key statement follows, so the file
      // stays unencrypted.
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
      sqlite3_extended_result_codes(db, 1);
      sqlite3_busy_timeout(db, 5000);
    }
    ~Plain() { sqlite3_close_v2(db); }
    sqlite3* db = nullptr;
  };

  const AppPaths& paths() const { return paths_; }
  const StoreEnv& env() const { return env_; }
  const Key32& device_key() const { return device_key_; }
  const std::filesystem::path& plain_db() const { return plain_db_; }

 private:
  std::filesystem::path dir_;
  AppPaths paths_;
  Key32 key_;
  Key32 device_key_;
  StoreEnv env_;
  std::filesystem::path plain_db_;
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

// Runs one statement on the plain connection; a failure ends the program, so no figure measures an error.
void run_plain(sqlite3* db, const char* sql, std::string_view a = {}, std::string_view b = {}) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "plain SQLite: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
  // Binding follows the statement's parameter count. SQLITE_STATIC means SQLite keeps pointers
  // into a and b, which the caller's strings keep alive until finalize.
  if (sqlite3_bind_parameter_count(stmt) >= 1) sqlite3_bind_text64(stmt, 1, a.data(), a.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (sqlite3_bind_parameter_count(stmt) >= 2) sqlite3_bind_text64(stmt, 2, b.data(), b.size(), SQLITE_STATIC, SQLITE_UTF8);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_text(stmt, 0));
  if (rc != SQLITE_DONE) {
    std::fprintf(stderr, "plain SQLite: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
  sqlite3_finalize(stmt);
}

std::string profile_text(size_t size) {
  std::string text = "{";
  // Fields are added until the text comes within 40 characters of size. The closing field then
  // lands the result near size, not exactly on it.
  for (size_t i = 0; text.size() + 40 < size; ++i) text += "\"personal.field" + std::to_string(i) + "\":\"some value\",";
  text += "\"_lastModified\":1772355907000}";
  return text;
}

// Every save brings a change, as the autosave does: the last value's digits tick.
void next_edit(std::string& text) {
  // The character before the closing brace is the last digit of _lastModified; it cycles 0 to 9
  // with no carry, for example ...000} to ...001}, so consecutive saves always differ.
  char& digit = text[text.size() - 2];
  digit = digit == '9' ? '0' : static_cast<char>(digit + 1);
}

// Each iteration opens and keys a new connection, then reads one meta row.
void BM_OpenDbGetMeta(benchmark::State& state) {
  for (auto _ : state) {
    auto db = open_db(scratch().paths().db_path, scratch().env());
    auto value = get_meta(*db, "last_profile_change_at");
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_OpenDbGetMeta);

// The plain counterpart: a new unkeyed connection and the same meta read.
void BM_PlainSqliteOpenGetMeta(benchmark::State& state) {
  for (auto _ : state) {
    Scratch::Plain plain(scratch().plain_db());
    run_plain(plain.db, "SELECT value FROM meta WHERE key=?1", "last_profile_change_at");
  }
}
BENCHMARK(BM_PlainSqliteOpenGetMeta);

void BM_SaveProfile200KB(benchmark::State& state) {
  std::string text = profile_text(200 * 1024);
  for (auto _ : state) {
    next_edit(text);
    if (!save_profile(scratch().paths(), text, scratch().env())) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SaveProfile200KB)->Unit(benchmark::kMillisecond);

void BM_PlainSqliteSaveProfile200KB(benchmark::State& state) {
  std::string text = profile_text(200 * 1024);
  for (auto _ : state) {
    next_edit(text);
    // Without BEGIN, each of the two statements commits on its own, on a new connection per
    // iteration.
    Scratch::Plain plain(scratch().plain_db());
    run_plain(plain.db, "UPDATE profile SET data=? WHERE id=1", text);
    run_plain(plain.db,
              "INSERT INTO meta(key,value) VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value",
              "last_profile_change_at", "2026-03-01T09:05:07Z");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PlainSqliteSaveProfile200KB)->Unit(benchmark::kMillisecond);

void BM_AddFile(benchmark::State& state) {
  const Bytes content(static_cast<size_t>(state.range(0)), 0x5a);
  for (auto _ : state) {
    auto file = add_file(scratch().paths(), content, "scan.pdf", "document", std::string("application/pdf"),
                         std::nullopt, scratch().env());
    // Timing pauses before the check, so the error path and the delete are never measured; only
    // add_file is.
    state.PauseTiming();
    if (!file) {
      state.SkipWithError(file.error().message.c_str());
      break;
    }
    (void)delete_file(scratch().paths(), file->id, scratch().env());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_AddFile)->Arg(1 << 20)->Arg(50 << 20)->Unit(benchmark::kMillisecond);

void BM_BareSealAndWrite(benchmark::State& state) {
  const Bytes content(static_cast<size_t>(state.range(0)), 0x5a);
  const std::filesystem::path target = scratch().paths().documents_dir / "bare.bin";
  for (auto _ : state) {
    // The same target is overwritten on every iteration, so no clean-up is needed between them.
    auto sealed = seal_joined(content, scratch().device_key(), fresh_nonce().value());
    auto written = write_file_atomic(target, std::as_bytes(std::span(sealed->data(), sealed->size())));
    if (!written) state.SkipWithError(written.error().message.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BareSealAndWrite)->Arg(1 << 20)->Arg(50 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvanel
