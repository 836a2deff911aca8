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
  bool well_formed = true;
  // Channel 1 counts samples since the start: every block must continue it.
  float next_sample = 0.0f;

  void operator()(const AudioBlock& block) {
    lengths.push_back(block.num_samples);
    first_samples.push_back(block.channels[1][0]);
    well_formed = well_formed && block.num_channels == 2 &&
                  block.channels[0] != nullptr && block.channels[1] != nullptr &&
                  block.channels[2] == nullptr;
    for (int i = 0; i < block.num_samples; ++i) {
      well_formed = well_formed && block.channels[1][i] == next_sample++;
    }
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
    std::iota(right.begin(), right.end(), static_cast<float>(fed_));
    const float* data[] = {left.data(), right.data()};
    ASSERT_TRUE(long_.make_room(n));
    ASSERT_TRUE(short_.make_room(n));
    long_.deliver_through(data, n, scratch_, long_log_);
    short_.deliver_through(data, n, scratch_, short_log_);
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

// Calls that leave part of a hop buffered, end exactly on a hop, hold
// several hops or none: the hops read from the FIFOs and those read where
// the caller holds them follow each other sample by sample.
TEST_F(ProcessorFamilyTest, EveryMixOfBufferedAndNewSamplesKeepsTheOrder) {
  for (int n : {700, 4096, 1348, 2048, 1, 4095, 3000, 3000, 24}) feed(n);
  long_.deliver_rest(scratch_, long_log_);
  short_.deliver_rest(scratch_, short_log_);
  EXPECT_TRUE(long_log_.well_formed);
  EXPECT_TRUE(short_log_.well_formed);
  EXPECT_EQ(long_log_.next_sample, static_cast<float>(fed_));
  EXPECT_EQ(short_log_.next_sample, static_cast<float>(fed_));
  EXPECT_EQ(short_log_.lengths.size(), static_cast<std::size_t>(fed_ / 1024 + 1));
}

TEST(ProcessorFamily, EmptyFamilyDeliversNothing) {
  ProcessorFamily family;
  BlockScratch scratch;
  int calls = 0;
  auto count = [&calls](const AudioBlock&) { ++calls; };
  const float* data[] = {nullptr};
  EXPECT_TRUE(family.make_room(0));
  family.deliver_through(data, 0, scratch, count);
  family.deliver_rest(scratch, count);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace RadizIzedevuDaza
}  // namespace NORVA
