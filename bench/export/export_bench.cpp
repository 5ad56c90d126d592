// The two exports of a full profile. "Export PDF" runs on the main thread while the window waits.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "common/atomic_file.h"
#include "export/csv.h"
#include "export/pdf.h"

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

const std::string& profile_2000() {
  static const std::string text = full_profile(2000);
  return text;
}

std::filesystem::path scratch_file(const char* name) {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvanel-bench.XXXXXX").string();
    return std::filesystem::path(mkdtemp(pattern.data()));
  }();
  return dir / name;
}

void BM_CsvText(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(orvanel::profile_csv_text(profile_2000()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * profile_2000().size()));
}
BENCHMARK(BM_CsvText)->Unit(benchmark::kMillisecond);

void BM_CsvFile(benchmark::State& state) {
  const auto path = scratch_file("information_profile.csv");
  for (auto _ : state) {
    auto written = orvanel::write_file_atomic(path, orvanel::profile_csv_text(profile_2000()));
    if (!written) state.SkipWithError(written.error().message.c_str());
  }
}
BENCHMARK(BM_CsvFile)->Unit(benchmark::kMillisecond);

void BM_PdfDocument(benchmark::State& state) {
  size_t size = 0;
  for (auto _ : state) {
    auto pdf = orvanel::profile_pdf_document(profile_2000());
    if (!pdf) state.SkipWithError(pdf.error().message.c_str());
    size = pdf ? pdf->size() : 0;
  }
  state.counters["pdf_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_PdfDocument)->Unit(benchmark::kMillisecond);

void BM_PdfFile(benchmark::State& state) {
  const auto path = scratch_file("information_profile.pdf");
  for (auto _ : state) {
    auto pdf = orvanel::profile_pdf_document(profile_2000());
    auto written = pdf ? orvanel::write_file_atomic(path, *pdf) : orvanel::Result<void>(std::unexpected(pdf.error()));
    if (!written) state.SkipWithError(written.error().message.c_str());
  }
}
BENCHMARK(BM_PdfFile)->Unit(benchmark::kMillisecond);

}  // namespace
