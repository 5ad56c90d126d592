// The fuzz targets' corpora (their seeds and every input that once broke them), replayed on each run; a
// property that fails aborts with the input's name printed before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzzing.h"

namespace orvanel::backend::testing {
namespace {

namespace fs = std::filesystem;

void replay(const char* target, void (*run)(const uint8_t*, size_t)) {
  fs::path folder = fs::path(ORVANEL_SOURCE_DIR) / "backend" / "fuzz" / "corpus" / target;
  std::vector<fs::path> inputs;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  std::sort(inputs.begin(), inputs.end());
  ASSERT_FALSE(inputs.empty()) << folder;
  for (const fs::path& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "replaying %s\n", input.c_str());
    run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
}

TEST(FuzzCorpus, ServiceRequests) { replay("backend_request", fuzzing::service_request); }
TEST(FuzzCorpus, IdTokensAndKeySets) { replay("id_token", fuzzing::id_token); }

}  // namespace
}  // namespace orvanel::backend::testing
