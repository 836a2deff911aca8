// The vector kernels written once against a lane type, so that tests can run
// the scalar lane form and the native one in the same build.
#ifndef DRAVIK_VECTOR_KERNELS_INTERNAL_H
#define DRAVIK_VECTOR_KERNELS_INTERNAL_H

#include <cmath>
#include <cstddef>
#include <limits>

#include "dravik/simd_lanes.h"

namespace dravik {
namespace internal {

template <typename V>
void min_max_with(const float* input, float* min_value, float* max_value, std::size_t n) {
  constexpr std::size_t kWidth = V::kLanes;
  constexpr float kLargest = std::numeric_limits<float>::max();
  V min0 = V::broadcast(kLargest);
  V max0 = V::broadcast(-kLargest);
  std::size_t i = 0;
  if (n >= 4 * kWidth) {
    // Four independent accumulators, so consecutive steps do not wait on
    // each other.
    V min1 = min0, min2 = min0, min3 = min0;
    V max1 = max0, max2 = max0, max3 = max0;
    for (; i + 4 * kWidth <= n; i += 4 * kWidth) {
      const V x0 = V::load(input + i);
      const V x1 = V::load(input + i + kWidth);
      const V x2 = V::load(input + i + 2 * kWidth);
      const V x3 = V::load(input + i + 3 * kWidth);
      min0 = keep_min(min0, x0);
      min1 = keep_min(min1, x1);
      min2 = keep_min(min2, x2);
      min3 = keep_min(min3, x3);
      max0 = keep_max(max0, x0);
      max1 = keep_max(max1, x1);
      max2 = keep_max(max2, x2);
      max3 = keep_max(max3, x3);
    }
    min0 = keep_min(keep_min(min0, min1), keep_min(min2, min3));
    max0 = keep_max(keep_max(max0, max1), keep_max(max2, max3));
  }
  for (; i + kWidth <= n; i += kWidth) {
    const V x = V::load(input + i);
    min0 = keep_min(min0, x);
    max0 = keep_max(max0, x);
  }
  float lowest = lanes::reduce_min(min0);
  float highest = lanes::reduce_max(max0);
  for (; i < n; ++i) {
    lowest = lanes::keep_min(lowest, input[i]);
    highest = lanes::keep_max(highest, input[i]);
  }
  *min_value = lowest;
  *max_value = highest;
}

template <typename V>
void accumulate_with(float* destination, const float* source, std::size_t n) {
  std::size_t i = 0;
  // Written as i + 4 <= n because n - 4 would wrap around for n below 4, n being unsigned.
  for (; i + 4 <= n; i += 4) {
    (V::load(destination + i) + V::load(source + i)).store(destination + i);
  }
  for (; i < n; ++i) destination[i] += source[i];
}

template <typename V>
void abs_difference_with(const float* input, float* output, float x, std::size_t n) {
  const V reference = V::broadcast(x);
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    // The four inputs are loaded before the store, so output may be the same array as input.
    abs(reference - V::load(input + i)).store(output + i);
  }
  for (; i < n; ++i) output[i] = std::fabs(x - input[i]);
}

template <typename V>
void deinterleave_with(const float* input, float* first, float* second, std::size_t n) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    V even, odd;
    // i counts pairs, so a step reads eight floats: at i = 4 it loads input[8..15], and
    // first[4..7] receives elements 8, 10, 12 and 14.
    unzip(V::load(input + 2 * i), V::load(input + 2 * i + 4), even, odd);
    even.store(first + i);
    odd.store(second + i);
  }
  for (; i < n; ++i) {
    first[i] = input[2 * i];
    second[i] = input[2 * i + 1];
  }
}

template <typename V>
std::size_t count_outside_with(const float* input, std::size_t n, float low, float high) {
  constexpr std::size_t kWidth = V::kLanes;
  const V vlow = V::broadcast(low);
  const V vhigh = V::broadcast(high);
  auto outside = [&](std::size_t at) {
    const V x = V::load(input + at);
    return (x < vlow) | (vhigh < x);
  };
  typename V::Tally tally;
  typename V::Tally second;
  std::size_t i = 0;
  // Four vectors a step in two tallies: the loop's own bookkeeping, not
  // the comparisons, would otherwise set its pace.
  for (; i + 4 * kWidth <= n; i += 4 * kWidth) {
    tally.add(outside(i));
    second.add(outside(i + kWidth));
    tally.add(outside(i + 2 * kWidth));
    second.add(outside(i + 3 * kWidth));
  }
  for (; i + kWidth <= n; i += kWidth) tally.add(outside(i));
  auto count = static_cast<std::size_t>(tally.total() + second.total());
  for (; i < n; ++i) {
    if (input[i] < low || input[i] > high) ++count;
  }
  return count;
}

template <typename V>
std::size_t find_outside_with(const float* input, std::size_t n, float low, float high) {
  constexpr std::size_t kWidth = V::kLanes;
  const V vlow = V::broadcast(low);
  const V vhigh = V::broadcast(high);
  auto outside = [&](std::size_t at) {
    const V x = V::load(input + at);
    return (x <= vlow) | (vhigh <= x);
  };
  std::size_t i = 0;
  // Four vectors a test: a hit is rare, and one branch for four keeps the
  // scan at the rate of its loads.
  for (; i + 4 * kWidth <= n; i += 4 * kWidth) {
    if (any(outside(i) | outside(i + kWidth) | outside(i + 2 * kWidth) |
            outside(i + 3 * kWidth))) {
      break;
    }
  }
  for (; i + kWidth <= n; i += kWidth) {
    if (any(outside(i))) break;
  }
  for (; i < n; ++i) {
    if (input[i] <= low || input[i] >= high) return i;
  }
  return n;
}

// V::kLanes values from i on (twice D::kLanes), widened to two double
// vectors and rounded back. The steps are always inlined: a call per step
// would cost about as much as the step.
template <typename V, typename D>
[[gnu::always_inline]] inline void window_step(const float* input, const double* window,
                                               float* output, std::size_t i) {
  static_assert(V::kLanes == 2 * D::kLanes, "a float vector widens to two double vectors");
  const V x = V::load(input + i);
  const D low = D::load(window + i) * lanes::widen_low<D>(x);
  const D high = D::load(window + i + D::kLanes) * lanes::widen_high<D>(x);
  lanes::narrow<V>(low, high).store(output + i);
}

template <typename V, typename D>
void window_with(const float* input, const double* window, float* output, std::size_t n) {
  constexpr std::size_t kStep = V::kLanes;
  std::size_t i = 0;
  for (; i + kStep <= n; i += kStep) window_step<V, D>(input, window, output, i);
  for (; i < n; ++i) output[i] = static_cast<float>(window[i] * static_cast<double>(input[i]));
}

// V::kLanes bins per step: each bin's (re, im) pair squared in double lanes
// and summed across, the square roots in double lanes, then float lanes.
template <typename V, typename D>
void accumulate_power_with(const float* bins, float* power, std::size_t n) {
  constexpr std::size_t kStep = V::kLanes;
  static_assert(kStep == 2 * D::kLanes, "a float vector widens to two double vectors");
  std::size_t k = 0;
  for (; k + kStep <= n; k += kStep) {
    const V first = V::load(bins + 2 * k);
    const V second = V::load(bins + 2 * k + kStep);
    const D bin0 = lanes::widen_low<D>(first), bin1 = lanes::widen_high<D>(first);
    const D bin2 = lanes::widen_low<D>(second), bin3 = lanes::widen_high<D>(second);
    const V magnitude = lanes::narrow<V>(sqrt(pair_sums(bin0 * bin0, bin1 * bin1)),
                                         sqrt(pair_sums(bin2 * bin2, bin3 * bin3)));
    (V::load(power + k) + magnitude * magnitude).store(power + k);
  }
  for (; k < n; ++k) {
    const double re = bins[2 * k];
    const double im = bins[2 * k + 1];
    const auto magnitude = static_cast<float>(std::sqrt(re * re + im * im));
    power[k] += magnitude * magnitude;
  }
}

// Bins in groups of kSplitGroup: their real parts, then their imaginary
// parts (FFT::split_bin_order's layout).
constexpr std::size_t kSplitGroup = 4;

// The magnitudes of D::kLanes bins from `first` on (within one group), the
// parts widened, squared and summed, then the square roots.
template <typename D>
D split_magnitudes(const float* split, std::size_t first) {
  const float* re = split + 2 * (first - first % kSplitGroup) + first % kSplitGroup;
  const D x = D::from_floats(re);
  const D y = D::from_floats(re + kSplitGroup);
  return sqrt(x * x + y * y);
}

// accumulate_power_with's arithmetic on split bins, V::kLanes bins from k
// on.
template <typename V, typename D>
[[gnu::always_inline]] inline void accumulate_split_power_step(const float* split, float* power,
                                                               std::size_t k) {
  static_assert(V::kLanes == 2 * D::kLanes, "a float vector narrows from two double vectors");
  static_assert(kSplitGroup % D::kLanes == 0, "a double vector stays within one group");
  const V magnitude = lanes::narrow<V>(split_magnitudes<D>(split, k),
                                       split_magnitudes<D>(split, k + D::kLanes));
  (V::load(power + k) + magnitude * magnitude).store(power + k);
}

template <typename V, typename D>
void accumulate_split_power_with(const float* split, float* power, std::size_t n) {
  constexpr std::size_t kStep = V::kLanes;
  std::size_t k = 0;
  for (; k + kStep <= n; k += kStep) accumulate_split_power_step<V, D>(split, power, k);
  for (; k < n; ++k) {
    const float* re = split + 2 * (k - k % kSplitGroup) + k % kSplitGroup;
    const double x = re[0];
    const double y = re[kSplitGroup];
    const auto magnitude = static_cast<float>(std::sqrt(x * x + y * y));
    power[k] += magnitude * magnitude;
  }
}

// accumulate_split_power_with over `bins` and window_with over `samples`
// in one loop, each element's arithmetic unchanged: the square roots and
// the conversions run in different units, so each step's share of one
// hides under the other. V::kLanes bins and twice as many samples a step,
// then whatever is left of either.
template <typename V, typename D>
void accumulate_split_power_and_window_with(const float* split, float* power, std::size_t bins,
                                            const float* input, const double* window,
                                            float* output, std::size_t samples) {
  constexpr std::size_t kStep = V::kLanes;
  static_assert(kStep % kSplitGroup == 0, "a step covers whole groups");
  std::size_t k = 0;
  std::size_t i = 0;
  for (; k + kStep <= bins && i + 2 * kStep <= samples; k += kStep, i += 2 * kStep) {
    accumulate_split_power_step<V, D>(split, power, k);
    window_step<V, D>(input, window, output, i);
    window_step<V, D>(input, window, output, i + kStep);
  }
  accumulate_split_power_with<V, D>(split + 2 * k, power + k, bins - k);
  window_with<V, D>(input + i, window + i, output + i, samples - i);
}

// The AVX2 forms of the spectrum kernels (vector_kernels_avx2.cpp, x86-64
// builds only); call them only when cpu_runs_avx2_kernels() says so.
void window_avx2(const float* input, const double* window, float* output, std::size_t n);
void accumulate_power_avx2(const float* bins, float* power, std::size_t n);
void accumulate_split_power_avx2(const float* split, float* power, std::size_t n);
void accumulate_split_power_and_window_avx2(const float* split, float* power, std::size_t bins,
                                            const float* input, const double* window,
                                            float* output, std::size_t samples);
void min_max_avx2(const float* input, float* min_value, float* max_value, std::size_t n);
std::size_t count_outside_avx2(const float* input, std::size_t n, float low, float high);
std::size_t find_outside_avx2(const float* input, std::size_t n, float low, float high);

}  // namespace internal
}  // namespace dravik

#endif  // DRAVIK_VECTOR_KERNELS_INTERNAL_H
