// The interpolator's scan written once against a lane type, for the
// four-lane unit (oversampled_peak.cpp) and the AVX2 one
// (oversampled_peak_avx2.cpp) that OversampledPeak chooses between.
#ifndef DRAVIK_OVERSAMPLED_PEAK_INTERNAL_H
#define DRAVIK_OVERSAMPLED_PEAK_INTERNAL_H

#include "dravik/oversampled_peak.h"
#include "dravik/simd_lanes.h"

namespace dravik {
namespace internal {

// Largest |value| of the interpolating phases of line[kHistory .. kHistory
// + count) and of those samples, raised from `peak`; lane_taps as
// OversampledPeak::prepare lays them out.
using PhaseScan = float (*)(const float* line, int count, const float* lane_taps, float peak);

// The scan for `factor` (1 to kMaxOversampling) in four lanes, and in AVX2's
// eight (x86-64 builds only; call it only when cpu_runs_avx2_kernels()).
PhaseScan four_lane_phase_scan(int factor);
PhaseScan avx2_phase_scan(int factor);

constexpr int kHalfTaps = kInterpolatorTapsPerPhase / 2;

// Each unit's copies of the helpers below stay its own (see simd_lanes.h).
inline namespace DRAVIK_BUILD_NAMESPACE {

constexpr int kTaps = kInterpolatorTapsPerPhase;

// Where the four lanes of tap j start in the layout prepare writes: per
// mirrored pair the pair-sum taps (part 0), then the pair-difference taps
// (part 1); the middle phase's taps follow the last pair as its part 0.
inline const float* pair_taps(const float* lane_taps, int pair, int part, int j) {
  return lane_taps + ((pair * 2 + part) * kHalfTaps + j) * 4;
}

// A tap in every lane: the four stored copies, or one of them broadcast.
template <typename V>
V load_tap(const float* tap) {
  if constexpr (V::kLanes == 4) {
    return V::load(tap);
  } else {
    return V::broadcast(*tap);
  }
}

// The interpolating phases of kGroups × V::kLanes consecutive outputs from
// x on, into running. Each coefficient is loaded once for all the groups
// (there are too few registers to keep them all between iterations); each
// value is summed in the same order whatever kGroups and the lane count.
template <typename V, int kPairs, bool kMiddle, int kGroups>
V scan_groups(const float* x, const float* lane_taps, V running) {
  constexpr int kWidth = V::kLanes;
  constexpr int kPairSlots = kPairs > 0 ? kPairs : 1;
  V even[kGroups][kPairSlots];
  V odd[kGroups][kPairSlots];
  V middle[kGroups];
  // Unrolled, the accumulators stay in registers; left as a loop, the
  // compiler keeps them in memory and the scan takes twice as long.
#pragma GCC unroll 6
  for (int j = 0; j < kHalfTaps; ++j) {
    V even_taps[kPairSlots];
    V odd_taps[kPairSlots];
    for (int p = 0; p < kPairs; ++p) {
      even_taps[p] = load_tap<V>(pair_taps(lane_taps, p, 0, j));
      odd_taps[p] = load_tap<V>(pair_taps(lane_taps, p, 1, j));
    }
    const V middle_tap = load_tap<V>(pair_taps(lane_taps, kPairs, 0, kMiddle ? j : 0));
    for (int g = 0; g < kGroups; ++g) {
      const V newer = V::load(x + kWidth * g - j);
      const V older = V::load(x + kWidth * g - (kTaps - 1 - j));
      const V sum = newer + older;
      const V difference = newer - older;
      for (int p = 0; p < kPairs; ++p) {
        const V e = even_taps[p] * sum;
        const V o = odd_taps[p] * difference;
        even[g][p] = j == 0 ? e : even[g][p] + e;
        odd[g][p] = j == 0 ? o : odd[g][p] + o;
      }
      if (kMiddle) {
        const V m = middle_tap * sum;
        middle[g] = j == 0 ? m : middle[g] + m;
      }
    }
  }
  for (int g = 0; g < kGroups; ++g) {
    running = keep_max(running, abs(V::load(x + kWidth * g)));
    for (int p = 0; p < kPairs; ++p) {
      running = keep_max(running, abs(even[g][p]) + abs(odd[g][p]));
    }
    if (kMiddle) running = keep_max(running, abs(middle[g]));
  }
  return running;
}

// kPairs mirrored pairs and, if kMiddle, the middle phase. Each value is
// summed in the same order in the vector loops and in the tail, so the
// result depends neither on where a sample falls nor on the lane count.
template <typename V, int kPairs, bool kMiddle>
float scan_phases(const float* line, int count, const float* lane_taps, float peak) {
  constexpr int kWidth = V::kLanes;
  constexpr int kPairSlots = kPairs > 0 ? kPairs : 1;
  const float* newest = line + OversampledPeak::kHistory;
  V running = V::broadcast(peak);
  // Two groups of four lanes share each tap load; two groups of eight
  // would not fit the registers.
  constexpr int kGroups = kWidth == 4 ? 2 : 1;
  int i = 0;
  for (; kGroups > 1 && i + kGroups * kWidth <= count; i += kGroups * kWidth) {
    running = scan_groups<V, kPairs, kMiddle, kGroups>(newest + i, lane_taps, running);
  }
  for (; i + kWidth <= count; i += kWidth) {
    running = scan_groups<V, kPairs, kMiddle, 1>(newest + i, lane_taps, running);
  }
  float result = lanes::reduce_max(running);
  for (; i < count; ++i) {
    const float* x = newest + i;
    result = lanes::keep_max(result, lanes::magnitude(x[0]));
    float even[kPairSlots];
    float odd[kPairSlots];
    float middle = 0.0f;
    for (int j = 0; j < kHalfTaps; ++j) {
      const float newer = x[-j];
      const float older = x[-(kTaps - 1 - j)];
      const float sum = newer + older;
      const float difference = newer - older;
      for (int p = 0; p < kPairs; ++p) {
        const float e = *pair_taps(lane_taps, p, 0, j) * sum;
        const float o = *pair_taps(lane_taps, p, 1, j) * difference;
        even[p] = j == 0 ? e : even[p] + e;
        odd[p] = j == 0 ? o : odd[p] + o;
      }
      if (kMiddle) {
        const float m = *pair_taps(lane_taps, kPairs, 0, j) * sum;
        middle = j == 0 ? m : middle + m;
      }
    }
    for (int p = 0; p < kPairs; ++p) {
      result = lanes::keep_max(result, lanes::magnitude(even[p]) + lanes::magnitude(odd[p]));
    }
    if (kMiddle) result = lanes::keep_max(result, lanes::magnitude(middle));
  }
  return result;
}

// The scan of `factor` against lane type V.
template <typename V>
PhaseScan phase_scan_with(int factor) {
  switch (factor) {
    case 2:
      return scan_phases<V, 0, true>;
    case 3:
      return scan_phases<V, 1, false>;
    case 4:
      return scan_phases<V, 1, true>;
    default:
      return scan_phases<V, 0, false>;
  }
}

}  // inline namespace
}  // namespace internal
}  // namespace dravik

#endif  // DRAVIK_OVERSAMPLED_PEAK_INTERNAL_H
