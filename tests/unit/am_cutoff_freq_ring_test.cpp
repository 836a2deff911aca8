/*
 * Exercises a bounded queue of samples in which push appends and take copies out one number of
 * samples but drops another, so the difference stays behind as overlap. The tests follow known
 * ramps through overlapping takes, refused calls and growth, and compare both the values and the
 * held count after the steps.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "processor/am_cutoff_freq_ring.h"

namespace NORVA {
namespace RadizIzedevuDaza {
namespace {

std::vector<float> ramp(int n, float start) {
  std::vector<float> values(n);
  std::iota(values.begin(), values.end(), start);
  return values;
}

TEST(SampleRing, TakeKeepsTheOverlapAndKeepsTheOrder) {
  // With capacity 10, 8 samples go in and 4 leave, so 4 to 7 stay; the next 6 bring the count to
  // exactly 10, holding 4 to 13.
  SampleRing ring(10);
  const std::vector<float> first = ramp(8, 0.0f);
  ASSERT_TRUE(ring.push(first.data(), 8));
  // The fill of -1 never occurs in a ramp here, so it shows which elements take left unwritten.
  std::vector<float> out(8, -1.0f);
  ASSERT_TRUE(ring.take(out.data(), 6, 4));  // 4 leave, 2 stay as overlap
  EXPECT_EQ(out, (std::vector<float>{0, 1, 2, 3, 4, 5, -1, -1}));
  EXPECT_EQ(ring.count(), 4);

  const std::vector<float> second = ramp(6, 8.0f);  // moves the 4 held to the start
  ASSERT_TRUE(ring.push(second.data(), 6));
  EXPECT_EQ(ring.count(), 10);
  ASSERT_NE(ring.front(10), nullptr) << "held in one piece";
  EXPECT_EQ(std::vector<float>(ring.front(10), ring.front(10) + 10), ramp(10, 4.0f));
  EXPECT_EQ(ring.front(11), nullptr) << "more than held";
  out.assign(10, -1.0f);
  ASSERT_TRUE(ring.take(out.data(), 10, 10));
  EXPECT_EQ(out, ramp(10, 4.0f));
  EXPECT_EQ(ring.count(), 0);
}

TEST(SampleRing, RefusedCallsChangeNothing) {
  SampleRing ring(10);
  const std::vector<float> samples = ramp(11, 0.0f);
  ASSERT_FALSE(ring.push(samples.data(), 11)) << "more than the capacity";
  EXPECT_EQ(ring.count(), 0);
  std::vector<float> out(11, -1.0f);
  EXPECT_FALSE(ring.take(out.data(), 1, 1)) << "empty ring";
  ASSERT_TRUE(ring.push(samples.data(), 10)) << "exactly the capacity";
  EXPECT_FALSE(ring.push(samples.data(), 1)) << "full ring";
  EXPECT_FALSE(ring.take(out.data(), 11, 1)) << "more than held";
  EXPECT_EQ(out, std::vector<float>(11, -1.0f));
  EXPECT_EQ(ring.count(), 10);
}

TEST(SampleRing, GrowKeepsTheHeldSamplesInOrder) {
  SampleRing ring(10);
  const std::vector<float> samples = ramp(9, 0.0f);
  ASSERT_TRUE(ring.push(samples.data(), 9));
  std::vector<float> out(30);
  ASSERT_TRUE(ring.take(out.data(), 7, 7));
  // Nine pushed and seven dropped leave 7 and 8, so growth is tried on data that no longer begins
  // at the first pushed sample.
  ASSERT_TRUE(ring.push(samples.data(), 6));  // held: 7 8 0 1 2 3 4 5
  ASSERT_TRUE(ring.grow(30));
  EXPECT_EQ(ring.capacity(), 30);
  const std::vector<float> more = ramp(20, 100.0f);
  ASSERT_TRUE(ring.push(more.data(), 20));
  ASSERT_TRUE(ring.take(out.data(), 28, 28));
  std::vector<float> expected = {7, 8, 0, 1, 2, 3, 4, 5};
  expected.insert(expected.end(), more.begin(), more.end());
  EXPECT_EQ(out.size(), 30u);
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 28), expected);
  // A smaller size counts as success because the capacity already covers it.
  EXPECT_TRUE(ring.grow(5)) << "never shrinks";
  EXPECT_EQ(ring.capacity(), 30);
}

}  // namespace
}  // namespace RadizIzedevuDaza
}  // namespace NORVA
