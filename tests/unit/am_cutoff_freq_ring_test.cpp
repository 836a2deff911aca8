#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "processor/am_cutoff_freq.h"

namespace NORVA {
namespace RadizIzedevuDaza {
namespace {

std::vector<float> ramp(int n, float start) {
  std::vector<float> values(n);
  std::iota(values.begin(), values.end(), start);
  return values;
}

TEST(SampleRing, TakeKeepsTheOverlapAndWrapsInOrder) {
  SampleRing ring(10);  // 11 slots
  const std::vector<float> first = ramp(8, 0.0f);
  ASSERT_EQ(ring.push(first.data(), 8), 1);
  std::vector<float> out(8, -1.0f);
  ASSERT_TRUE(ring.take(out.data(), 6, 4));  // 4 leave, 2 stay as overlap
  EXPECT_EQ(out, (std::vector<float>{0, 1, 2, 3, 4, 5, -1, -1}));
  EXPECT_EQ(ring.count(), 4);

  const std::vector<float> second = ramp(6, 8.0f);  // runs past slot 10
  ASSERT_EQ(ring.push(second.data(), 6), 1);
  EXPECT_EQ(ring.count(), 10);
  out.assign(10, -1.0f);
  ASSERT_TRUE(ring.take(out.data(), 10, 10));
  EXPECT_EQ(out, ramp(10, 4.0f));
  EXPECT_EQ(ring.count(), 0);
}

TEST(SampleRing, RefusedCallsChangeNothing) {
  SampleRing ring(10);
  const std::vector<float> samples = ramp(11, 0.0f);
  ASSERT_EQ(ring.push(samples.data(), 11), 0) << "more than the capacity";
  EXPECT_EQ(ring.count(), 0);
  std::vector<float> out(11, -1.0f);
  EXPECT_FALSE(ring.take(out.data(), 1, 1)) << "empty ring";
  ASSERT_EQ(ring.push(samples.data(), 10), 1) << "exactly the capacity";
  EXPECT_EQ(ring.push(samples.data(), 1), 0) << "full ring";
  EXPECT_FALSE(ring.take(out.data(), 11, 1)) << "more than held";
  EXPECT_EQ(out, std::vector<float>(11, -1.0f));
  EXPECT_EQ(ring.count(), 10);
}

TEST(SampleRing, GrowKeepsTheHeldSamplesInOrder) {
  SampleRing ring(10);
  const std::vector<float> samples = ramp(9, 0.0f);
  ASSERT_EQ(ring.push(samples.data(), 9), 1);
  std::vector<float> out(30);
  ASSERT_TRUE(ring.take(out.data(), 7, 7));
  ASSERT_EQ(ring.push(samples.data(), 6), 1);  // held: 7 8 0 1 2 3 4 5, wrapped
  ASSERT_TRUE(ring.grow(30));
  EXPECT_EQ(ring.capacity(), 30);
  const std::vector<float> more = ramp(20, 100.0f);
  ASSERT_EQ(ring.push(more.data(), 20), 1);
  ASSERT_TRUE(ring.take(out.data(), 28, 28));
  std::vector<float> expected = {7, 8, 0, 1, 2, 3, 4, 5};
  expected.insert(expected.end(), more.begin(), more.end());
  EXPECT_EQ(out.size(), 30u);
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 28), expected);
  EXPECT_TRUE(ring.grow(5)) << "never shrinks";
  EXPECT_EQ(ring.capacity(), 30);
}

TEST(PlanFrames, OrdinaryAndLastBlocks) {
  struct Case {
    int held;
    bool is_last;
    FramePlan plan;  // frames, take, advance, gathered
  };
  const Case cases[] = {
      {1023, false, {0, 0, 0, 0}},
      {1024, false, {1, 1024, 512, 1024}},
      {2048, false, {3, 2048, 1536, 2048}},        // 44.1 kHz, first block: 512 stay
      {2560, false, {4, 2560, 2048, 2560}},        // later blocks
      {2229, false, {3, 2048, 1536, 2048}},        // 48 kHz, first block: 693 stay
      {693 + 2229, false, {4, 2560, 2048, 2560}},  // second block: 874 stay
      {700, true, {1, 700, 512, 1024}},            // 188 stay, 324 zeros
      {256, true, {1, 256, 256, 1024}},            // 768 zeros
      {255, true, {0, 0, 0, 0}},
      {767, true, {1, 767, 512, 1024}},
      {768, true, {2, 768, 768, 1536}},  // halves round up
      {2047, true, {4, 2047, 2047, 2560}},
  };
  for (const Case& c : cases) {
    const FramePlan plan = plan_frames(c.held, c.is_last);
    EXPECT_EQ(plan.frames, c.plan.frames) << c.held << (c.is_last ? " last" : "");
    EXPECT_EQ(plan.take, c.plan.take) << c.held << (c.is_last ? " last" : "");
    EXPECT_EQ(plan.advance, c.plan.advance) << c.held << (c.is_last ? " last" : "");
    EXPECT_EQ(plan.gathered, c.plan.gathered) << c.held << (c.is_last ? " last" : "");
  }
}

}  // namespace
}  // namespace RadizIzedevuDaza
}  // namespace NORVA
