// What the command road costs: the dispatcher alone, an upload from its JSON text to the stored record next
// to its bare parts (streaming read, AES-GCM, file write) in the same run, a section encryption, and a
// profile load beside a bare SQLCipher read of the same row.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <future>
#include <random>
#include <string>

#include "common/atomic_file.h"
#include "host/upload_args.h"
#include "host/commands.h"
#include "keychain/memory_store.h"
#include "security/cipher.h"
#include "security/keys.h"
#include "security/sections.h"
#include "storage/database.h"

namespace {

using namespace orvanel;
namespace fs = std::filesystem;

constexpr size_t kUploadSize = 10 << 20;

// Kept in a plain array: the clean-up at exit runs after every static object is gone.
char scratch_dir[256];

const fs::path& scratch() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "orvanel-bench.XXXXXX").string();
    pattern.copy(scratch_dir, sizeof scratch_dir - 1);
    if (!mkdtemp(scratch_dir)) std::abort();
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(scratch_dir, ignored);
    });
    keychain::use_process_store(std::make_shared<keychain::MemoryStore>());
    return fs::path(scratch_dir);
  }();
  return dir;
}

// A dispatcher on a scratch data tree, initialised once.
struct Host {
  AppState state;
  AppPaths paths = app_paths_for(scratch() / "data");
  std::unique_ptr<CommandDispatcher> dispatcher;

  Host() {
    CommandServices services;
    services.resolve_paths = [this] { return Result<AppPaths>(paths); };
    dispatcher = make_command_dispatcher(state, std::move(services));
    if (!call("initialize_app", "{}")) std::abort();
  }

  Result<nlohmann::ordered_json> call(std::string_view name, std::string_view args) {
    std::promise<Result<nlohmann::ordered_json>> answer;
    auto future = answer.get_future();
    dispatcher->dispatch(name, args, [&](Result<nlohmann::ordered_json> result) { answer.set_value(std::move(result)); });
    return future.get();
  }
};

Host& host() {
  static Host instance;
  return instance;
}

// An upload as the pages send it: one number per byte of a file of random content.
const std::string& upload_json() {
  static const std::string text = [] {
    std::mt19937 rng(7);
    std::string json = R"({"args":{"fileBytes":[)";
    json.reserve(kUploadSize * 4 + 200);
    for (size_t i = 0; i < kUploadSize; ++i) {
      if (i) json += ',';
      json += std::to_string(rng() & 255);
    }
    json += R"(],"fileName":"scan.pdf","kind":"document","mime":"application/pdf","folderId":null}})";
    return json;
  }();
  return text;
}

void clear_uploads(const AppPaths& paths) {
  for (const auto& entry : fs::directory_iterator(paths.documents_dir)) fs::remove(entry.path());
}

void BM_DispatchTrivialSyncCommand(benchmark::State& state) {
  Host& h = host();
  int answers = 0;
  for (auto _ : state) {
    h.dispatcher->dispatch("check_biometric_availability", "{}", [&](Result<nlohmann::ordered_json> r) {
      answers += r.has_value();
    });
  }
  benchmark::DoNotOptimize(answers);
}
BENCHMARK(BM_DispatchTrivialSyncCommand);

void BM_SaveUpload10MiB(benchmark::State& state) {
  Host& h = host();
  const std::string& json = upload_json();
  for (auto _ : state) {
    auto record = h.call("save_upload", json);
    if (!record) state.SkipWithError(record.error().message.c_str());
    state.PauseTiming();
    clear_uploads(h.paths);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kUploadSize));
}
BENCHMARK(BM_SaveUpload10MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Bare_StreamingRead10MiB(benchmark::State& state) {
  const std::string& json = upload_json();
  for (auto _ : state) {
    auto args = read_save_upload_call("save_upload", json);
    benchmark::DoNotOptimize(args->file_bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kUploadSize));
}
BENCHMARK(BM_Bare_StreamingRead10MiB)->Unit(benchmark::kMillisecond);

void BM_Bare_AesGcm10MiB(benchmark::State& state) {
  Bytes content(kUploadSize, 0x5a);
  Key32 key = device_key().value();
  for (auto _ : state) {
    auto sealed = seal_joined(content, key, fresh_nonce().value());
    benchmark::DoNotOptimize(sealed->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kUploadSize));
}
BENCHMARK(BM_Bare_AesGcm10MiB)->Unit(benchmark::kMillisecond);

void BM_Bare_Write10MiB(benchmark::State& state) {
  std::vector<std::byte> content(kUploadSize + 28, std::byte{0x5a});
  const fs::path file = scratch() / "bare_write.bin";
  for (auto _ : state) {
    if (!write_file_atomic(file, content)) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kUploadSize));
}
BENCHMARK(BM_Bare_Write10MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncryptSection50KB(benchmark::State& state) {
  Host& h = host();
  nlohmann::json args;
  args["sectionData"] = std::string(50'000, 'x');
  const std::string json = args.dump();
  for (auto _ : state) {
    auto section = h.call("encrypt_section_for_storage", json);
    if (!section) state.SkipWithError(section.error().message.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 50'000));
}
BENCHMARK(BM_EncryptSection50KB)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The hop to the pool and back alone: a section command that fails at its first argument.
void BM_DispatchTrivialWorkerCommand(benchmark::State& state) {
  Host& h = host();
  for (auto _ : state) benchmark::DoNotOptimize(h.call("encrypt_section_for_storage", "{}"));
}
BENCHMARK(BM_DispatchTrivialWorkerCommand)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same work without the dispatcher: no argument reading, no hop to the pool, no JSON answer.
void BM_Bare_EncryptSection50KB(benchmark::State& state) {
  host();  // the device key is in its cell
  const std::string text(50'000, 'x');
  for (auto _ : state) {
    auto section = encrypt_section_for_storage(text);
    if (!section) state.SkipWithError(section.error().message.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 50'000));
}
BENCHMARK(BM_Bare_EncryptSection50KB)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A profile of `fields` fields as the editor saves it, stored through the command.
void store_profile_of(Host& h, int64_t fields, benchmark::State& state) {
  nlohmann::json profile = nlohmann::json::object();
  for (int64_t i = 0; i < fields; ++i) {
    profile["personal.field" + std::to_string(i)] = "some value " + std::to_string(i);
  }
  profile["_lastModified"] = 1772355907000;
  nlohmann::json args;
  args["profileJson"] = profile.dump();
  if (!h.call("save_profile_data", args.dump())) state.SkipWithError("save failed");
  state.counters["bytes"] = static_cast<double>(args["profileJson"].get_ref<const std::string&>().size());
}

void BM_LoadProfileData(benchmark::State& state) {
  Host& h = host();
  store_profile_of(h, state.range(0), state);
  for (auto _ : state) {
    auto text = h.call("load_profile_data", "{}");
    if (!text || !text->is_string()) state.SkipWithError("load failed");
  }
}
BENCHMARK(BM_LoadProfileData)->Arg(200)->Arg(2'000)->Arg(20'000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The floor: open, key and read the same row on one connection, with nothing around it.
void BM_Bare_SqlcipherLoadProfile(benchmark::State& state) {
  Host& h = host();
  store_profile_of(h, state.range(0), state);
  const Key32 key = db_key().value();
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(h.paths.db_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    SecretBuffer batch = key_batch(key);
    sqlite3_exec(db, batch.c_str_unterminated(), nullptr, nullptr, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT data FROM profile WHERE id=1", -1, &select, nullptr);
    if (sqlite3_step(select) != SQLITE_ROW) state.SkipWithError(sqlite3_errmsg(db));
    std::string text(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)),
                     static_cast<size_t>(sqlite3_column_bytes(select, 0)));
    benchmark::DoNotOptimize(text.data());
    sqlite3_finalize(select);
    sqlite3_close_v2(db);
  }
}
BENCHMARK(BM_Bare_SqlcipherLoadProfile)
    ->Arg(200)
    ->Arg(2'000)
    ->Arg(20'000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
