#include "dravik/level_scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/signals.h"

namespace dravik {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Equal bits, or both NaN (NEON arithmetic gives the default NaN, the
// scalar loops the operand's).
bool same_value(float a, float b) {
  uint32_t a_bits, b_bits;
  std::memcpy(&a_bits, &a, sizeof a_bits);
  std::memcpy(&b_bits, &b, sizeof b_bits);
  return a_bits == b_bits || (std::isnan(a) && std::isnan(b));
}

struct Extremes {
  float peak;
  float min_nonzero;
};

// The one-by-one extremes of samples i .. n-1 (y null for one channel).
void plain_extremes(const float* x, const float* y, int32_t i, int32_t n, Extremes& e) {
  for (; i < n; ++i) {
    const float ax = std::fabs(x[i]);
    const float ay = y != nullptr ? std::fabs(y[i]) : ax;
    if (ax > e.peak) e.peak = ax;
    if (ay > e.peak) e.peak = ay;
    const float smaller = ay < ax ? ay : ax;
    if (smaller > 0.0f && smaller < e.min_nonzero) e.min_nonzero = smaller;
  }
}

// The sums in the order the scan documents: four lane sums, their totals in
// lane order, then the last n mod 4 samples.
BlockSums plain_lane_sums(const float* x, int32_t n) {
  float lane[3][4] = {};
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    for (int j = 0; j < 4; ++j) {
      lane[0][j] += x[i + j];
      lane[1][j] += std::fabs(x[i + j]);
      lane[2][j] += x[i + j] * x[i + j];
    }
  }
  BlockSums sums;
  for (int j = 0; j < 4; ++j) {
    sums.sum += lane[0][j];
    sums.magnitude += lane[1][j];
    sums.energy += lane[2][j];
  }
  for (; i < n; ++i) {
    sums.sum += x[i];
    sums.magnitude += std::fabs(x[i]);
    sums.energy += x[i] * x[i];
  }
  return sums;
}

void expect_same_sums(const BlockSums& got, const BlockSums& want, const std::string& label) {
  EXPECT_TRUE(same_value(got.sum, want.sum)) << label << ": sum " << got.sum << " " << want.sum;
  EXPECT_TRUE(same_value(got.magnitude, want.magnitude))
      << label << ": magnitude " << got.magnitude << " " << want.magnitude;
  EXPECT_TRUE(same_value(got.energy, want.energy))
      << label << ": energy " << got.energy << " " << want.energy;
}

// Every form against the plain loops, bit for bit, in one and two channels,
// for every length up to 40 at every misalignment, with NaN, infinities,
// and signed zeros among the samples.
TEST(DravikLevelScan, EveryFormMatchesPlainLoops) {
  const std::vector<LevelScan> forms = available_level_scans();
  EXPECT_STREQ(fastest_level_scan().name, forms.back().name);
  std::vector<float> left = aml_test::random_floats(50, 31, 1.0f);
  std::vector<float> right = aml_test::random_floats(50, 32, 1.0f);
  const float edge_values[] = {kNaN, kInf, 0.0f, -0.0f, -kInf};
  for (std::size_t i = 3; i < left.size(); i += 7) left[i] = edge_values[(i / 7) % 5];
  for (std::size_t i = 5; i < right.size(); i += 9) right[i] = edge_values[(i / 9) % 5];
  for (const LevelScan& form : forms) {
    for (const bool stereo : {false, true}) {
      for (int32_t offset = 0; offset < 4; ++offset) {
        for (int32_t n = 0; n <= 40; ++n) {
          const std::string label = std::string(form.name) + (stereo ? " stereo" : " mono") +
                                    " n=" + std::to_string(n) +
                                    " offset=" + std::to_string(offset);
          const float* x = left.data() + offset;
          const float* y = stereo ? right.data() + offset : nullptr;
          Extremes got{0.25f, 0.5f};
          BlockSums x_sums, y_sums;
          const int32_t done = form.extremes_and_sums(x, y, n, got.peak, got.min_nonzero,
                                                      x_sums, y_sums);
          ASSERT_TRUE(done >= 0 && done <= n && done % 4 == 0) << label << ": done=" << done;
          plain_extremes(x, y, done, n, got);
          Extremes want{0.25f, 0.5f};
          plain_extremes(x, y, 0, n, want);
          EXPECT_EQ(got.peak, want.peak) << label << ": peak";
          EXPECT_EQ(got.min_nonzero, want.min_nonzero) << label << ": min_nonzero";
          expect_same_sums(x_sums, plain_lane_sums(x, n), label + " left");
          if (stereo) expect_same_sums(y_sums, plain_lane_sums(y, n), label + " right");
        }
      }
    }
  }
}

}  // namespace
}  // namespace dravik
