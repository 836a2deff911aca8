/*
 * Runs the vector kernels beside plain scalar loops on the same input and demands the same result,
 * in many checks down to the bit. The plain_* loops define the expected answer, including for NaN,
 * signed zero, infinities and empty input. Tables of function pointers let one test body drive the
 * native lanes, the scalar lanes and the forms this CPU offers. Inputs are seeded random floats
 * with edge values planted in them, swept over lengths and offsets, and several output buffers are
 * larger than the result so that stray writes show.
 */
#include "dravik/vector_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dravik/simd_lanes.h"
#include "dravik/vector_kernels_internal.h"
#include "support/signals.h"

namespace dravik {
namespace {

// The largest finite float. The min scan starts here and the max scan at its negative, so input
// that is empty or all NaN ends with lo above hi.
constexpr float kLargest = 3.4028234663852886e38f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The plain loops the kernels must reproduce.
void plain_min_max(const float* in, float* lo, float* hi, std::size_t n) {
  float mn = kLargest;
  float mx = -kLargest;
  for (std::size_t i = 0; i < n; ++i) {
    // An equal value does not replace the one held, so of -0.0 and +0.0 the first to come stays.
    // Both ifs must run for an element: {0.5} has to set mx and mn alike.
    if (in[i] > mx) mx = in[i];
    if (in[i] < mn) mn = in[i];
  }
  *lo = mn;
  *hi = mx;
}

void plain_accumulate(float* dst, const float* src, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) dst[i] = dst[i] + src[i];
}

void plain_abs_difference(const float* in, float* out, float x, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = std::fabs(x - in[i]);
}

// Compares representations, not values: -0.0 and +0.0 differ, while two NaNs with the same bits
// are equal. With == both answers would be reversed.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Kernels {
  const char* name;
  void (*min_max)(const float*, float*, float*, std::size_t);
  void (*accumulate)(float*, const float*, std::size_t);
  void (*abs_difference)(const float*, float*, float, std::size_t);
};

// The public kernels run on the native lanes (SSE, NEON or scalar); the
// scalar lane form is checked as well so that every build form is covered.
const Kernels kAllKernels[] = {
    {"native lanes", vector_min_max, vector_accumulate, vector_abs_difference},
    {"scalar lanes", internal::min_max_with<lanes::ScalarFloat4>,
     internal::accumulate_with<lanes::ScalarFloat4>,
     internal::abs_difference_with<lanes::ScalarFloat4>},
};

// Every length from 0 to 40 crosses the 16-, 4- and 1-element stages in all
// combinations; offsets 1 to 3 make every pointer unaligned.
TEST(DravikVectorKernels, MatchPlainLoopsForAllLengthsAndOffsets) {
  for (const Kernels& k : kAllKernels) {
    for (std::size_t offset = 0; offset < 4; ++offset) {
      for (std::size_t n = 0; n <= 40; ++n) {
        const std::string label = std::string(k.name) + " n=" + std::to_string(n) +
                                  " offset=" + std::to_string(offset);
        // Each pair of n and offset has its own seed, since offset stays below 7. The largest is
        // 40 * 7 + 3 = 283, so the seeds of b, shifted by 1000, do not meet those of a.
        const unsigned seed = static_cast<unsigned>(n * 7 + offset);
        // Four extra elements leave room for an offset of up to 3 and keep the vector non-empty at
        // n = 0, so data() + offset stays inside it.
        const std::vector<float> a = aml_test::random_floats(n + 4, seed, 2.0f);
        const std::vector<float> b = aml_test::random_floats(n + 4, seed + 1000, 2.0f);
        const float* in = a.data() + offset;

        float lo = 0, hi = 0, want_lo = 0, want_hi = 0;
        k.min_max(in, &lo, &hi, n);
        plain_min_max(in, &want_lo, &want_hi, n);
        EXPECT_TRUE(same_bits(lo, want_lo)) << label << ": min " << lo << " vs " << want_lo;
        EXPECT_TRUE(same_bits(hi, want_hi)) << label << ": max " << hi << " vs " << want_hi;

        // Both copies start from b and are compared whole, so a kernel that writes before offset
        // or past offset + n fails even when its sums are right.
        std::vector<float> acc(b), want_acc(b);
        k.accumulate(acc.data() + offset, in, n);
        plain_accumulate(want_acc.data() + offset, in, n);
        EXPECT_EQ(0, std::memcmp(acc.data(), want_acc.data(), acc.size() * sizeof(float)))
            << label << ": accumulate";

        std::vector<float> diff(b), want_diff(b);
        k.abs_difference(in, diff.data() + offset, 0.37f, n);
        plain_abs_difference(in, want_diff.data() + offset, 0.37f, n);
        EXPECT_EQ(0, std::memcmp(diff.data(), want_diff.data(), diff.size() * sizeof(float)))
            << label << ": abs_difference";
      }
    }
  }
}

// A scan only takes a strictly smaller (greater) element, so NaN is never
// taken wherever it falls; infinities are ordinary extremes.
TEST(DravikVectorKernels, MinMaxEdgeValuesLikeAScan) {
  struct Case {
    const char* name;
    std::vector<float> data;
    float min;
    float max;
  };
  // 37 = 2 * 16 + 4 + 1: indices 0 to 31 go in blocks of 16, 32 to 35 in the four-lane step and 36
  // alone.
  std::vector<float> nan_everywhere(37, kNaN);
  std::vector<float> nan_then_values = nan_everywhere;
  nan_then_values[3] = -0.5f;   // 16-element stage
  nan_then_values[33] = 0.25f;  // 4-element stage
  nan_then_values[36] = 0.75f;  // scalar tail
  std::vector<float> with_infinities = aml_test::random_floats(37, 5, 2.0f);
  with_infinities[20] = kInf;
  with_infinities[35] = -kInf;
  const Case cases[] = {
      {"three elements, scalar only", {0.5f, -0.25f, 0.75f}, -0.25f, 0.75f},
      {"empty", {}, kLargest, -kLargest},
      {"all NaN", nan_everywhere, kLargest, -kLargest},
      {"NaN around values", nan_then_values, -0.5f, 0.75f},
      {"infinities", with_infinities, -kInf, kInf},
      {"constant", std::vector<float>(40, 0.125f), 0.125f, 0.125f},
  };
  for (const Kernels& k : kAllKernels) {
    for (const Case& c : cases) {
      float lo = 0, hi = 0;
      // For the empty case data() may be null, so the kernel must give its start values without
      // reading. No expected value is 0, so an output left unwritten is noticed.
      k.min_max(c.data.data(), &lo, &hi, c.data.size());
      EXPECT_EQ(lo, c.min) << k.name << ": " << c.name;
      EXPECT_EQ(hi, c.max) << k.name << ": " << c.name;
    }
  }
}

// Seven elements make one group of four and a tail of three. 99 is not among the expected values,
// so a skipped index shows. The input -3 gives |1 - (-3)| = 4, exact in float.
TEST(DravikVectorKernels, AbsDifferenceOverwritesEveryOutputIncludingTheTail) {
  const float in[7] = {1, -1, 0.5f, 2, -3, 0.25f, 4};
  const float want[7] = {0, 2, 0.5f, 1, 4, 0.75f, 3};
  for (const Kernels& k : kAllKernels) {
    float out[7] = {99, 99, 99, 99, 99, 99, 99};
    k.abs_difference(in, out, 1.0f, 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i], want[i]) << k.name << " index " << i;
  }
}

// NaN compares unequal even to itself, so isnan and signbit are used instead. Both signs go in
// because a subtraction may carry the sign of its NaN operand through.
TEST(DravikVectorKernels, AbsDifferenceClearsTheSignOfNaNAndZero) {
  const float in[5] = {1, kNaN, -kNaN, 2, 1};
  for (const Kernels& k : kAllKernels) {
    float out[5];
    k.abs_difference(in, out, 1.0f, 5);
    EXPECT_FALSE(std::signbit(out[0])) << k.name << ": 1 - 1 is +0";
    EXPECT_TRUE(std::isnan(out[1]) && !std::signbit(out[1])) << k.name;
    EXPECT_TRUE(std::isnan(out[2]) && !std::signbit(out[2])) << k.name;
    EXPECT_EQ(out[3], 1.0f) << k.name;
  }
}

// Nine elements give two groups of four and a tail of one. Starting at 1 exposes a kernel that
// overwrites instead of adding: for 0.5 the sum goes 1, 1.5, 2.
TEST(DravikVectorKernels, AccumulatingTwiceDoublesTheSource) {
  const std::vector<float> source = {0.5f, 1, 2, 4, 8, 16, 32, 64, 128};
  for (const Kernels& k : kAllKernels) {
    std::vector<float> sum(source.size(), 1.0f);
    k.accumulate(sum.data(), source.data(), source.size());
    k.accumulate(sum.data(), source.data(), source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
      EXPECT_EQ(sum[i], 1.0f + 2.0f * source[i]) << k.name << " index " << i;
    }
  }
}

// The limits are inclusive: a value equal to low or high is already outside. NaN fails both
// comparisons and is passed over. With nothing outside, or no input, the result is n.
size_t plain_find_outside(const float* in, std::size_t n, float low, float high) {
  for (std::size_t i = 0; i < n; ++i) {
    if (in[i] <= low || in[i] >= high) return i;
  }
  return n;
}

// Each length and each position of the first element outside, in every
// stage, with NaN (never outside) before it and the bounds themselves.
TEST(DravikVectorKernels, FindOutsideFindsTheFirstLikeAScan) {
  using Find = std::size_t (*)(const float*, std::size_t, float, float);
  const Find finds[] = {vector_find_outside, internal::find_outside_with<lanes::ScalarFloat4>};
  for (const Find find : finds) {
    for (std::size_t n = 0; n <= 21; ++n) {
      for (std::size_t at = 0; at <= n; ++at) {
        for (const float outside : {-0.5f, -0.7f, 0.5f, 2.0f, kInf}) {
          std::vector<float> v(n, 0.25f);
          // The NaN must be written first. For at = 0 it lands on index 0 and is replaced by the
          // outside value; otherwise at / 2 is below at and it stays in front, as with at = 9 and
          // the NaN at 4.
          if (n > 0) v[at / 2] = kNaN;
          if (at < n) v[at] = outside;
          const std::string label = "n=" + std::to_string(n) + " at=" + std::to_string(at) +
                                    " value=" + std::to_string(outside);
          EXPECT_EQ(find(v.data(), n, -0.5f, 0.5f), plain_find_outside(v.data(), n, -0.5f, 0.5f))
              << label;
          // Takes the answer from how v was built, so a mistake shared by the kernel and the plain
          // loop is still caught.
          EXPECT_EQ(find(v.data(), n, -0.5f, 0.5f), v.empty() || at == n ? n : at) << label;
        }
      }
    }
  }
}

// The limits are exclusive here, unlike in plain_find_outside. With -0.5 and 0.5, the input {0.5,
// 0.6, NaN, -inf} counts 2.
std::size_t plain_count_outside(const float* in, std::size_t n, float low, float high) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (in[i] < low || in[i] > high) ++count;
  }
  return count;
}

// Each form of the level kernels the CPU runs (four lanes, AVX2's eight)
// and the scalar lanes, on lengths that cross every stage of the widest
// (32, 8 and 1 elements) at every misalignment, with NaN and infinities
// among the values and an element outside at every position.
TEST(DravikVectorKernels, EveryLevelKernelFormMatchesPlainLoops) {
  std::vector<LevelKernels> forms = available_level_kernels();
  // Expects the fastest form last in the list, so this must run before the scalar form is
  // appended.
  EXPECT_STREQ(fastest_level_kernels().name, forms.back().name);
  forms.push_back({"scalar lanes", internal::min_max_with<lanes::ScalarFloat4>,
                   internal::count_outside_with<lanes::ScalarFloat4>,
                   internal::find_outside_with<lanes::ScalarFloat4>});
  std::vector<float> values = aml_test::random_floats(90, 21, 1.0f);
  const float edge_values[] = {kNaN, kInf, -kInf, 0.95f, -0.95f, -0.0f};
  // i / 11 numbers the planted values: index 5 takes NaN, 16 infinity, 27 -infinity, and 71 starts
  // over with NaN. The odd step moves them across the lanes.
  for (std::size_t i = 5; i < values.size(); i += 11) values[i] = edge_values[(i / 11) % 6];
  for (const LevelKernels& k : forms) {
    for (std::size_t offset = 0; offset < 4; ++offset) {
      for (std::size_t n = 0; n <= 80; ++n) {
        const std::string label = std::string(k.name) + " n=" + std::to_string(n) +
                                  " offset=" + std::to_string(offset);
        const float* in = values.data() + offset;
        float lo = 0, hi = 0, want_lo = 0, want_hi = 0;
        k.min_max(in, &lo, &hi, n);
        plain_min_max(in, &want_lo, &want_hi, n);
        EXPECT_EQ(lo, want_lo) << label << ": min";
        EXPECT_EQ(hi, want_hi) << label << ": max";
        // The bounds themselves (+-0.95 is among the values) do not count.
        EXPECT_EQ(k.count_outside(in, n, -0.95f, 0.95f), plain_count_outside(in, n, -0.95f, 0.95f))
            << label << ": count_outside";
        EXPECT_EQ(k.count_outside(in, n, -0.5f, 0.5f), plain_count_outside(in, n, -0.5f, 0.5f))
            << label << ": count_outside";
        std::vector<float> inside(n, 0.25f);
        // One buffer serves all positions: after each search the outside value becomes NaN or
        // 0.25, so everything before the next position is inside again. Index 0 holds 0.5, then
        // NaN; index 1 holds -infinity, then 0.25. At at == n nothing is outside.
        for (std::size_t at = 0; at <= n; ++at) {
          if (at < n) inside[at] = at % 2 == 0 ? 0.5f : -kInf;
          ASSERT_EQ(k.find_outside(inside.data(), n, -0.5f, 0.5f), at) << label << " at=" << at;
          if (at < n) inside[at] = at % 3 == 0 ? kNaN : 0.25f;
        }
      }
    }
  }
}

// The product is formed in double and narrowed to float at the end. Narrowing the window value
// first could change the last bit.
void plain_window(const float* in, const double* window, float* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(window[i] * in[i]);
}

// Reads 2 * n floats, re and im in turn. The squares are formed in double, where even kLargest
// squared fits, but the magnitude is squared in float: 3e19 gives infinity, since 9e38 is past the
// float range. Adding re * re + im * im directly could give other bits.
void plain_accumulate_power(const float* bins, float* power, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    const double re = bins[2 * k];
    const double im = bins[2 * k + 1];
    const float magnitude = static_cast<float>(std::sqrt(re * re + im * im));
    power[k] = power[k] + magnitude * magnitude;
  }
}

// Bins come in groups of eight floats, four re and then their four im: k = 5 has re at 9 and im at
// 13. A partial last group keeps this layout, so n = 5 reads up to index 12, beyond 2 * n.
void plain_accumulate_split_power(const float* split, float* power, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t re = 8 * (k / 4) + k % 4;
    const double x = split[re];
    const double y = split[re + 4];
    const float magnitude = static_cast<float>(std::sqrt(x * x + y * y));
    power[k] = power[k] + magnitude * magnitude;
  }
}

// Every form of the double-precision kernels: the scalar lanes and each
// form this CPU runs (the four native lanes, and AVX2 where there is one).
std::vector<SpectrumKernels> all_spectrum_kernels() {
  std::vector<SpectrumKernels> forms = available_spectrum_kernels();
  forms.push_back({"scalar lanes", internal::window_with<lanes::ScalarFloat4, lanes::ScalarDouble2>,
                   internal::accumulate_power_with<lanes::ScalarFloat4, lanes::ScalarDouble2>,
                   internal::accumulate_split_power_with<lanes::ScalarFloat4, lanes::ScalarDouble2>,
                   internal::accumulate_split_power_and_window_with<lanes::ScalarFloat4,
                                                                    lanes::ScalarDouble2>});
  return forms;
}

// Every length through the 4-lane and the one-by-one stages; NaN payloads
// and signed zeros pass unchanged.
TEST(DravikVectorKernels, DeinterleaveCopiesEveryValueBitForBit) {
  using Split = void (*)(const float*, float*, float*, std::size_t);
  const Split splits[] = {vector_deinterleave, internal::deinterleave_with<lanes::ScalarFloat4>};
  for (const Split split : splits) {
    for (std::size_t n = 0; n <= 19; ++n) {
      std::vector<float> input = aml_test::random_floats(2 * n + 2, static_cast<unsigned>(n));
      // Index 4 is the first half of pair 2, so it is split only from n = 3 on. Index 3 ends up in
      // second[1], index 4 in first[2].
      if (n > 2) {
        input[3] = -0.0f;
        std::uint32_t payload = 0x7fc01234u;
        std::memcpy(&input[4], &payload, sizeof payload);
      }
      // The extra slot holds 99 and is checked after the loop, which reveals a kernel that stores
      // a full group of lanes past the end.
      std::vector<float> first(n + 1, 99.0f), second(n + 1, 99.0f);
      split(input.data(), first.data(), second.data(), n);
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_TRUE(same_bits(first[i], input[2 * i])) << "n=" << n << " i=" << i;
        EXPECT_TRUE(same_bits(second[i], input[2 * i + 1])) << "n=" << n << " i=" << i;
      }
      EXPECT_EQ(first[n], 99.0f) << "n=" << n;
      EXPECT_EQ(second[n], 99.0f) << "n=" << n;
    }
  }
}

// Magnitudes from subnormal to beyond the float range of a square, with
// infinities and NaN, so that every rounding and overflow step is compared.
TEST(DravikVectorKernels, DoublePrecisionKernelsMatchPlainLoops) {
  std::vector<float> values = aml_test::random_floats(120, 11, 2.0f);
  const float edge_values[] = {1e-40f, -3e-39f, 1e-20f, 3e19f, -2e30f, kLargest, kInf, -kInf, kNaN};
  // The odd step puts edge values on both re and im. The 18 positions go through the nine values
  // twice.
  for (std::size_t i = 0; i < values.size(); i += 7) {
    values[i] = edge_values[(i / 7) % (sizeof edge_values / sizeof edge_values[0])];
  }
  std::vector<double> window(60);
  for (std::size_t i = 0; i < window.size(); ++i) window[i] = 0.54 - 0.46 * std::cos(0.1 * i);
  // The form the analyser uses is the widest this CPU runs.
  EXPECT_STREQ(fastest_spectrum_kernels().name, available_spectrum_kernels().back().name);
  for (const SpectrumKernels& k : all_spectrum_kernels()) {
    for (std::size_t offset = 0; offset < 4; ++offset) {
      for (std::size_t n = 0; n <= 40; ++n) {
        const std::string label = std::string(k.name) + " n=" + std::to_string(n) +
                                  " offset=" + std::to_string(offset);
        const float* in = values.data() + offset;
        std::vector<float> out(n + 4, 99.0f), want(n + 4, 99.0f);
        k.window(in, window.data() + offset, out.data() + offset, n);
        plain_window(in, window.data() + offset, want.data() + offset, n);
        EXPECT_EQ(0, std::memcmp(out.data(), want.data(), out.size() * sizeof(float)))
            << label << ": window";

        std::vector<float> power = aml_test::random_floats(n + 4, 3, 2.0f);
        std::vector<float> want_power = power;
        k.accumulate_power(in, power.data() + offset, n);
        plain_accumulate_power(in, want_power.data() + offset, n);
        EXPECT_EQ(0, std::memcmp(power.data(), want_power.data(), power.size() * sizeof(float)))
            << label << ": accumulate_power";

        // Restarts from the expected sums, so an error in accumulate_power does not show up again
        // as one of the split kernel.
        power = want_power;
        k.accumulate_split_power(in, power.data() + offset, n);
        plain_accumulate_split_power(in, want_power.data() + offset, n);
        EXPECT_EQ(0, std::memcmp(power.data(), want_power.data(), power.size() * sizeof(float)))
            << label << ": accumulate_split_power";

        // Fewer, as many and more samples than bins, so that either loop
        // runs on after the shared one.
        for (const std::size_t samples : {n / 2, n, std::min<std::size_t>(2 * n + 1, 56)}) {
          // For n = 10 the sample counts are 5, 10 and 21. At n = 40 the last is cut from 81 to
          // 56, because window has 60 values and is read from an offset of up to 3.
          std::vector<float> fused_power = aml_test::random_floats(n + 4, 5, 2.0f);
          std::vector<float> want_fused_power = fused_power;
          std::vector<float> fused_out(samples + 4, 99.0f), want_fused_out(samples + 4, 99.0f);
          // One call must equal two separate plain ones; in serves as both the spectrum and the
          // signal to be windowed.
          k.accumulate_split_power_and_window(in, fused_power.data() + offset, n, in,
                                              window.data() + offset, fused_out.data() + offset,
                                              samples);
          plain_accumulate_split_power(in, want_fused_power.data() + offset, n);
          plain_window(in, window.data() + offset, want_fused_out.data() + offset, samples);
          EXPECT_EQ(0, std::memcmp(fused_power.data(), want_fused_power.data(),
                                   fused_power.size() * sizeof(float)))
              << label << " samples=" << samples << ": fused power";
          EXPECT_EQ(0, std::memcmp(fused_out.data(), want_fused_out.data(),
                                   fused_out.size() * sizeof(float)))
              << label << " samples=" << samples << ": fused window";
        }
      }
    }
  }
}

}  // namespace
}  // namespace dravik
