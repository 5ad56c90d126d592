// The two exports of a full profile. "Export PDF" runs on the main thread while the window waits.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>

#include "export/csv.h"
#include "export/pdf.h"
#include "paths/app_paths.h"
#include "storage/profile.h"

namespace {

// A profile in the pages' shape: dotted field keys with text or yes/no values, list entries with counts.
std::string full_profile(int fields) {
  nlohmann::json profile = nlohmann::json::object();
  const char* sections[] = {"personal", "family", "insurance", "business", "assets", "loans", "estate", "health"};
  for (int i = 0; profile.size() < static_cast<size_t>(fields); ++i) {
    const std::string section = sections[i % 8];
    const std::string entry = section + ".entries." + std::to_string(i / 8 % 40);
    if (i % 7 == 0) {
      profile[entry + ".confirmed"] = (i % 2 == 0);
    } else {
      profile[entry + ".field" + std::to_string(i)] =
          "Value " + std::to_string(i) + ", 12 Harbour Street, Zoë Müller, Flat " + std::to_string(i % 90);
    }
  }
  profile["_lastModified"] = 1765000000000;
  return profile.dump();
}

// One profile text per size, made once.
const std::string& profile_of(int fields) {
  static std::map<int, std::string> made;
  auto [at, inserted] = made.try_emplace(fields);
  if (inserted) at->second = full_profile(fields);
  return at->second;
}

const std::string& profile_2000() { return profile_of(2000); }

std::filesystem::path scratch_file(const char* name) {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvanel-bench.XXXXXX").string();
    return std::filesystem::path(mkdtemp(pattern.data()));
  }();
  return dir / name;
}

// A data tree with the profile saved in a real encrypted store, as the export commands find it.
struct Store {
  orvanel::AppPaths paths;
  orvanel::StoreEnv env;
  std::string error;
};

const Store& store_with_profile() {
  static const Store store = [] {
    Store s{orvanel::app_paths_for(scratch_file("data")), {}, {}};
    orvanel::Key32 key;
    for (uint8_t i = 0; i < 32; ++i) key.data()[i] = i;
    s.env.db_key = [key] { return orvanel::Result<orvanel::Key32>(key); };
    if (auto made = orvanel::ensure_app_dirs(s.paths); !made) s.error = made.error().message;
    if (auto ready = orvanel::init_db(s.paths, s.env); !ready) s.error = ready.error().message;
    if (auto saved = orvanel::save_profile(s.paths, profile_2000(), s.env); !saved) s.error = saved.error().message;
    return s;
  }();
  return store;
}

// The whole command body: read the profile from the store, make the file, write it in place.
void BM_Export(benchmark::State& state, orvanel::Result<std::string> (*run)(const Store&)) {
  const Store& store = store_with_profile();
  if (!store.error.empty()) state.SkipWithError(store.error.c_str());
  for (auto _ : state) {
    auto path = run(store);
    if (!path) state.SkipWithError(path.error().message.c_str());
  }
}
BENCHMARK_CAPTURE(BM_Export, export_profile_csv,
                  [](const Store& s) { return orvanel::export_profile_csv(s.paths, s.env); })
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Export, build_profile_pdf, [](const Store& s) { return orvanel::build_profile_pdf(s.paths, s.env); })
    ->Unit(benchmark::kMillisecond);

// The sizes of the linearity check: a small, a full and a very large profile (fields).
void Sizes(benchmark::internal::Benchmark* b) {
  for (int fields : {200, 2000, 20000}) b->Arg(fields);
  b->Unit(benchmark::kMillisecond);
}

// The floor: reading the profile text as JSON in one arena (RapidJSON, the CSV's reader), which every
// export does in some form before it writes anything.
void BM_ParseFloor(benchmark::State& state) {
  const std::string& text = profile_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    rapidjson::Document profile;
    profile.Parse(text.data(), text.size());
    benchmark::DoNotOptimize(profile.HasParseError());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseFloor)->Apply(Sizes);

void BM_CsvText(benchmark::State& state) {
  const std::string& text = profile_of(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(orvanel::profile_csv_text(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CsvText)->Apply(Sizes);

void BM_PdfDocument(benchmark::State& state) {
  const std::string& text = profile_of(static_cast<int>(state.range(0)));
  size_t size = 0;
  for (auto _ : state) {
    auto pdf = orvanel::profile_pdf_document(text);
    if (!pdf) state.SkipWithError(pdf.error().message.c_str());
    size = pdf ? pdf->size() : 0;
  }
  state.counters["pdf_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_PdfDocument)->Apply(Sizes);

}  // namespace
