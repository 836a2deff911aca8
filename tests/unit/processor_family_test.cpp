/*
 * Checks how ProcessorFamily cuts a stream that arrives in pieces of varying size into hops of a
 * fixed length. The fixture appends the same frames to two families, with hops of 2048 and 1024,
 * and a BlockLog records what each one delivers. append() stores frames, deliver_hops() hands out
 * whole hops, and deliver_rest() flushes the shorter remainder at the end.
 */
#include "processor_family.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace NORVA {
namespace RadizIzedevuDaza {
namespace {

// Records the blocks a family delivers, standing in for its processors.
struct BlockLog {
  std::vector<int> lengths;
  std::vector<float> first_samples;  // channel 1's first sample of each block
  // Stays false once a single block has failed the check.
  bool well_formed = true;

  void operator()(const AudioBlock& block) {
    lengths.push_back(block.num_samples);
    first_samples.push_back(block.channels[1][0]);
    well_formed = well_formed && block.num_channels == 2 &&
                  block.channels[0] != nullptr && block.channels[1] != nullptr &&
                  block.channels[2] == nullptr;
  }
};

class ProcessorFamilyTest : public testing::Test {
 protected:
  void SetUp() override {
    // Two channels of 2048 samples, the longer of the two hop lengths.
    scratch_.channels.assign(2, std::vector<float>(2048));
    long_.rebuild(2, 2048, 4096 + 2048);
    short_.rebuild(2, 1024, 4096 + 1024);
  }

  // Appends `n` frames whose right channel counts samples since the start.
  void feed(int n) {
    std::vector<float> left(n, 0.0f), right(n);
    // Each sample equals its position in the stream, so a block's first sample tells where the
    // block starts. Floats hold such small integers exactly.
    std::iota(right.begin(), right.end(), static_cast<float>(fed_));
    const float* data[] = {left.data(), right.data()};
    // A failing ASSERT_TRUE leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(long_.append(data, n));
    ASSERT_TRUE(short_.append(data, n));
    long_.deliver_hops(scratch_, long_log_);
    short_.deliver_hops(scratch_, short_log_);
    fed_ += n;
  }

  BlockScratch scratch_;
  ProcessorFamily long_;
  ProcessorFamily short_;
  BlockLog long_log_;
  BlockLog short_log_;
  int fed_ = 0;
};

TEST_F(ProcessorFamilyTest, OneBlockOf4096Frames) {
  feed(4096);
  EXPECT_EQ(long_log_.lengths, (std::vector<int>{2048, 2048}));
  EXPECT_EQ(short_log_.lengths, (std::vector<int>{1024, 1024, 1024, 1024}));
  long_.deliver_rest(scratch_, long_log_);
  EXPECT_EQ(long_log_.lengths.size(), 2u) << "nothing left after two whole hops";
  EXPECT_TRUE(long_log_.well_formed);
  EXPECT_TRUE(short_log_.well_formed);
}

TEST_F(ProcessorFamilyTest, ThreeCallsOf1000FramesThenTheTail) {
  feed(1000);
  EXPECT_TRUE(short_log_.lengths.empty());
  feed(1000);
  EXPECT_EQ(short_log_.lengths, (std::vector<int>{1024}));
  EXPECT_TRUE(long_log_.lengths.empty());
  feed(1000);
  EXPECT_EQ(short_log_.lengths, (std::vector<int>{1024, 1024}));
  EXPECT_EQ(long_log_.lengths, (std::vector<int>{2048}));

  long_.deliver_rest(scratch_, long_log_);
  short_.deliver_rest(scratch_, short_log_);
  // 3000 frames are one long hop plus 952, or two short hops plus 952.
  EXPECT_EQ(long_log_.lengths, (std::vector<int>{2048, 952}));
  EXPECT_EQ(short_log_.lengths, (std::vector<int>{1024, 1024, 952}));
  // Blocks follow each other without gaps or repeats.
  EXPECT_EQ(short_log_.first_samples, (std::vector<float>{0, 1024, 2048}));
  EXPECT_EQ(long_log_.first_samples, (std::vector<float>{0, 2048}));

  // A second flush finds nothing.
  short_.deliver_rest(scratch_, short_log_);
  EXPECT_EQ(short_log_.lengths.size(), 3u);
}

// Without rebuild() there is neither a hop length nor data, and both calls must still return
// without delivering.
TEST(ProcessorFamily, EmptyFamilyDeliversNothing) {
  ProcessorFamily family;
  BlockScratch scratch;
  int calls = 0;
  auto count = [&calls](const AudioBlock&) { ++calls; };
  family.deliver_hops(scratch, count);
  family.deliver_rest(scratch, count);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace RadizIzedevuDaza
}  // namespace NORVA
