#include "background_digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader_test_support.h"

namespace audio_metrics_tool {
namespace {

// Bytes that differ everywhere, so a buffer hashed twice, skipped or out of
// order changes the digest.
std::string pattern_bytes(size_t count) {
  std::string bytes(count, '\0');
  uint32_t state = 2463534242u;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Pieces of every size against the buffers' 256 KiB: tiny ones that fill a
// buffer slowly, ones that straddle two, and ones spanning several, over a
// stream many times the queue's size. The cases run one after another on
// one thread, so all but the first hash in buffers an earlier digest left.
TEST(BackgroundDigest, DigestIsTheSha256OfEverythingAddedInOrder) {
  struct Case {
    const char* name;
    size_t total;
    size_t piece;
  };
  const Case cases[] = {
      {"nothing", 0, 1},          {"one byte", 1, 1},
      {"odd small pieces", 3 << 20, 4093}, {"exactly one buffer", 256 << 10, 256 << 10},
      {"straddling pieces", 5 << 20, 300000}, {"pieces of many buffers", 9 << 20, 3 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = pattern_bytes(c.total);
    auto digest = BackgroundDigest::start();
    ASSERT_NE(digest, nullptr);
    for (size_t at = 0; at < bytes.size(); at += c.piece) {
      const size_t count = std::min(c.piece, bytes.size() - at);
      digest->add(reinterpret_cast<const unsigned char*>(bytes.data()) + at, count);
    }
    EXPECT_EQ(digest->finish(), reader_test::sha256_of(bytes));
  }
}

// Dropped with a full queue and a half-filled buffer, without finish(): the
// thread must stop (no hang) and nothing may leak.
TEST(BackgroundDigest, DroppingItUnfinishedStopsTheThread) {
  const std::string bytes = pattern_bytes(3 << 20);
  for (size_t count : {size_t{0}, size_t{1000}, bytes.size()}) {
    auto digest = BackgroundDigest::start();
    ASSERT_NE(digest, nullptr);
    digest->add(reinterpret_cast<const unsigned char*>(bytes.data()), count);
    digest.reset();
  }
}

}  // namespace
}  // namespace audio_metrics_tool
