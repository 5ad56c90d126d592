// What we seal, node's crypto opens, and the reverse: an implementation we did not write agrees on the
// cipher and the joined layout.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "security/cipher.h"
#include "test_support/hex.h"
#include "test_support/run_tool.h"
#include "test_support/temp_dir.h"

namespace orvanel {
namespace {

namespace fs = std::filesystem;

Bytes read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_all(const fs::path& file, ByteView bytes) {
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

int run_node(const std::string& mode, const Key32& key, const fs::path& input, const fs::path& output) {
  return run_tool({"node", ORVANEL_SOURCE_DIR "/tests/security/gcm_joined.mjs", mode, to_hex(key.span()),
                   input.string(), output.string()})
      .exit_code;
}

Bytes pattern(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + 7);
  return bytes;
}

class NodeCrossCheck : public ::testing::Test {
 protected:
  NodeCrossCheck() { random_bytes(key_.span()); }
  Key32 key_;
  TempDir dir_;
};

// 5 MiB takes the large-buffer path of the result allocation.
const size_t kSizes[] = {0, 1, 15, 16, 17, 1000, 1 << 20, 5 << 20};

TEST_F(NodeCrossCheck, NodeOpensWhatWeSeal) {
  for (size_t size : kSizes) {
    const Bytes plain = pattern(size);
    auto joined = seal_joined(plain, key_, fresh_nonce().value());
    ASSERT_TRUE(joined);
    write_all(dir_.path() / "sealed", *joined);
    ASSERT_EQ(run_node("open", key_, dir_.path() / "sealed", dir_.path() / "opened"), 0) << "size " << size;
    EXPECT_EQ(read_all(dir_.path() / "opened"), plain) << "size " << size;
  }
}

TEST_F(NodeCrossCheck, WeOpenWhatNodeSeals) {
  for (size_t size : kSizes) {
    const Bytes plain = pattern(size);
    write_all(dir_.path() / "plain", plain);
    ASSERT_EQ(run_node("seal", key_, dir_.path() / "plain", dir_.path() / "sealed"), 0) << "size " << size;
    Bytes joined = read_all(dir_.path() / "sealed");
    ASSERT_EQ(joined.size(), kNonceSize + size + kTagSize);
    auto opened = open_joined(joined, key_);
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ(Bytes(opened->begin(), opened->end()), plain) << "size " << size;

    // node's tag, not just its keystream: one flipped tag bit must be refused.
    joined.back() ^= 1;
    EXPECT_FALSE(open_joined(joined, key_));
  }
}

}  // namespace
}  // namespace orvanel
