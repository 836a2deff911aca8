#include "background_digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "reader_test_support.h"

namespace audio_metrics_tool {
namespace {

// Bytes that differ everywhere, so a piece hashed twice, skipped or out of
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

// A file in memory, read as the digest reads it; it remembers the furthest
// byte asked for and can fail from a given offset on.
class MemoryFile {
 public:
  explicit MemoryFile(std::string bytes, int64_t fails_from = -1)
      : bytes_(std::move(bytes)), fails_from_(fails_from) {}

  BackgroundDigest::ReadAt reader() {
    return [this](unsigned char* destination, int64_t count, int64_t offset) -> int64_t {
      if (fails_from_ >= 0 && offset + count > fails_from_) return -1;
      const int64_t size = static_cast<int64_t>(bytes_.size());
      const int64_t got = std::max<int64_t>(0, std::min(count, size - offset));
      std::memcpy(destination, bytes_.data() + offset, static_cast<size_t>(got));
      int64_t furthest = furthest_.load();
      while (offset + got > furthest && !furthest_.compare_exchange_weak(furthest, offset + got)) {
      }
      return got;
    };
  }
  int64_t furthest_read() const { return furthest_.load(); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  int64_t fails_from_;
  std::atomic<int64_t> furthest_{0};
};

// The decoder's reads in pieces of every size against the digest's 128 KiB
// reads: tiny ones, ones that straddle two, ones spanning several, and a
// decoder that stops early or never reads (the rest is hashed at the end).
// While following, the digest never reads beyond what the decoder has. The
// cases run one after another on one thread, so all but the first hash in
// the buffer an earlier digest left.
TEST(BackgroundDigest, DigestIsTheSha256OfTheWholeFileWhereverTheDecoderStopped) {
  struct Case {
    const char* name;
    size_t total;
    size_t piece;
    size_t decoder_stops_at;
  };
  const Case cases[] = {
      {"empty file", 0, 1, 0},
      {"one byte", 1, 1, 1},
      {"odd small pieces", 3 << 20, 4093, 3 << 20},
      {"exactly one read", 128 << 10, 128 << 10, 128 << 10},
      {"straddling pieces", 5 << 20, 300000, 5 << 20},
      {"pieces of many reads", 9 << 20, 3 << 20, 9 << 20},
      {"decoder stops half-way", 4 << 20, 65536, 2 << 20},
      {"decoder reads nothing", 2 << 20, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFile file(pattern_bytes(c.total));
    auto digest = BackgroundDigest::start(file.reader());
    ASSERT_NE(digest, nullptr);
    for (size_t at = 0; at < c.decoder_stops_at; at += c.piece) {
      const size_t end = std::min(at + c.piece, c.decoder_stops_at);
      digest->readable_up_to(static_cast<int64_t>(end));
      ASSERT_LE(file.furthest_read(), static_cast<int64_t>(end));
    }
    EXPECT_EQ(digest->finish(), reader_test::sha256_of(file.bytes()));
  }
}

// A read that fails, while following the decoder or at the end: no digest
// rather than the digest of part of the file.
TEST(BackgroundDigest, AFailedReadGivesNoDigest) {
  for (int64_t fails_from : {int64_t{1000}, int64_t{3} << 20}) {
    SCOPED_TRACE(fails_from);
    MemoryFile file(pattern_bytes(4 << 20), fails_from);
    auto digest = BackgroundDigest::start(file.reader());
    ASSERT_NE(digest, nullptr);
    digest->readable_up_to(2 << 20);
    EXPECT_EQ(digest->finish(), "");
  }
}

// Dropped without finish(), before, during or after following the decoder:
// the thread must stop (no hang) and nothing may leak.
TEST(BackgroundDigest, DroppingItUnfinishedStopsTheThread) {
  MemoryFile file(pattern_bytes(3 << 20));
  for (int64_t readable : {int64_t{0}, int64_t{1000}, int64_t{3} << 20}) {
    auto digest = BackgroundDigest::start(file.reader());
    ASSERT_NE(digest, nullptr);
    digest->readable_up_to(readable);
    digest.reset();
  }
}

}  // namespace
}  // namespace audio_metrics_tool
