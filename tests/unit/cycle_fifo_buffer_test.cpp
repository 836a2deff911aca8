/*
 * Checks a float ring buffer that rounds its capacity up to a power of two, grows when a write
 * does not fit and hands samples back in write order. Each test builds its own buffer, and most
 * move samples through write and read before looking at count and capacity. The last test calls
 * reallocMem directly and captures standard output to see the refusal message.
 */
#include "cycle_fifo_buffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "support/output_capture.h"


namespace NORVA {
namespace RadizIzedevuDaza {
namespace {

TEST(CycleFifoBufferX, HintRoundsUpToPowerOfTwo) {
  struct Case {
    uint32_t hint;
    uint32_t capacity;
  };
  // An exact power of two stays as it is and one more moves to the next: 4096 gives 4096, 4097
  // gives 8192.
  for (const Case& c : {Case{3000, 4096}, Case{4096, 4096}, Case{4097, 8192}, Case{1, 1},
                        Case{4096 + 2229, 8192}, Case{4096 + 1114, 8192}}) {
    CycleFifoBufferX fifo(c.hint);
    EXPECT_EQ(fifo.capacity(), c.capacity) << "hint " << c.hint;
    EXPECT_EQ(fifo.count(), 0u);
  }
}

TEST(CycleFifoBufferX, GrowingKeepsOldSamplesInFront) {
  CycleFifoBufferX fifo(4);
  const float first[] = {1, 2, 3};
  ASSERT_TRUE(fifo.write(first, 3));
  ASSERT_EQ(fifo.count(), 3u);
  float out[8] = {};
  ASSERT_EQ(fifo.read(out, 1), 1u);  // holds 2 and 3, read position 1
  const float more[] = {4, 5, 6, 7, 8};
  // Two samples are held and five arrive; seven do not fit in 4, so the ring doubles to 8.
  ASSERT_TRUE(fifo.write(more, 5));
  ASSERT_EQ(fifo.count(), 7u);
  EXPECT_EQ(fifo.capacity(), 8u);
  ASSERT_EQ(fifo.read(out, 8), 7u);
  EXPECT_EQ(std::vector<float>(out, out + 7), (std::vector<float>{2, 3, 4, 5, 6, 7, 8}));
}

TEST(CycleFifoBufferX, ReadsAcrossTheEndOfTheRingInOrder) {
  CycleFifoBufferX fifo(8);
  std::vector<float> in(6);
  std::iota(in.begin(), in.end(), 0.0f);
  std::vector<float> out(8);
  // Walk the positions round the ring several times.
  for (int round = 0; round < 5; ++round) {
    // Five rounds push 30 samples through 8 slots, so the second round starts at slot 6 and wraps
    // after two samples.
    ASSERT_TRUE(fifo.write(in.data(), 6));
    ASSERT_EQ(fifo.count(), 6u);
    ASSERT_EQ(fifo.read(out.data(), 6), 6u);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 6), in) << "round " << round;
  }
  EXPECT_EQ(fifo.capacity(), 8u);
}

TEST(CycleFifoBufferX, ReadsNoMoreThanHeld) {
  CycleFifoBufferX fifo(16);
  const float in[] = {1, 2, 3};
  fifo.write(in, 3);
  float out[10];
  EXPECT_EQ(fifo.read(out, 10), 3u);
  EXPECT_EQ(fifo.read(out, 10), 0u);
  EXPECT_EQ(fifo.read(nullptr, 10), 0u);
  EXPECT_EQ(fifo.read(out, 0), 0u);
}

TEST(CycleFifoBufferX, NullOrEmptyWriteDoesNothing) {
  CycleFifoBufferX fifo(4);
  const float in[] = {1};
  fifo.write(nullptr, 3);
  fifo.write(in, 0);
  EXPECT_EQ(fifo.count(), 0u);
}

TEST(CycleFifoBufferX, RefusesRingsAboveTheLimit) {
  CycleFifoBufferX fifo(16);
  const float in[] = {1, 2};
  fifo.write(in, 2);
  aml_test::StdoutCapture capture;
  // (1 << 28) + 1 rounds up to 1 << 29, the 536870912 in the expected message.
  EXPECT_FALSE(fifo.reallocMem((1u << 28) + 1));
  EXPECT_FALSE(fifo.reallocMem(0xFFFFFFFFu));
  const std::string printed = capture.take();
  EXPECT_NE(printed.find("CycleFifoBufferX reallocMem wrong realLen size, realLen 536870912."),
            std::string::npos)
      << printed;
  EXPECT_EQ(fifo.capacity(), 16u);
  EXPECT_EQ(fifo.count(), 2u);
}

}  // namespace
}  // namespace RadizIzedevuDaza
}  // namespace NORVA
