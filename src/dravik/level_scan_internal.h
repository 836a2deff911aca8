// The level scan written once against the lane type of its extremes, for
// the four-lane unit (level_scan.cpp) and the AVX2 one (level_scan_avx2.cpp).
#ifndef DRAVIK_LEVEL_SCAN_INTERNAL_H
#define DRAVIK_LEVEL_SCAN_INTERNAL_H

#include "dravik/level_scan.h"
#include "dravik/simd_lanes.h"

namespace dravik {
namespace internal {

// The scan in four lanes, and with the extremes in AVX2's eight (x86-64
// builds only; call it only when cpu_runs_avx2_kernels()).
LevelScan four_lane_level_scan();
LevelScan avx2_level_scan();

// Each unit's copies of the helpers below stay its own (see simd_lanes.h).
inline namespace DRAVIK_BUILD_NAMESPACE {

inline void add_sample(BlockSums& sums, float x) {
  sums.sum += x;
  sums.magnitude += std::fabs(x);
  sums.energy += x * x;
}

// Running extremes in lanes.
template <typename V>
struct LaneExtremes {
  V peaks;
  V smallest;

  // One group of V::kLanes samples of each channel (y null for one).
  void add(const float* x, const float* y, V zero) {
    const V ax = abs(V::load(x));
    V candidate = ax;
    peaks = keep_max(peaks, ax);
    if (y != nullptr) {
      const V ay = abs(V::load(y));
      peaks = keep_max(peaks, ay);
      candidate = select(ay < ax, ay, ax);
    }
    smallest = select((zero < candidate) & (candidate < smallest), candidate, smallest);
  }
};

// One channel's sums in four lanes.
struct LaneSums {
  lanes::Float4 sum, magnitude, energy;

  void add(lanes::Float4 v) {
    sum = sum + v;
    magnitude = magnitude + abs(v);
    energy = energy + v * v;
  }
  static float lane_total(lanes::Float4 v) {
    float total = 0.0f;
    total += v.get<0>();
    total += v.get<1>();
    total += v.get<2>();
    total += v.get<3>();
    return total;
  }
  BlockSums totals() const {
    return {lane_total(sum), lane_total(magnitude), lane_total(energy)};
  }
};

// LevelScan::extremes_and_sums with the extremes in E's lanes (four or
// eight) and the sums always in four. Eight samples of each channel a step:
// four-lane extremes in two independent sets, so that consecutive groups do
// not wait on each other's comparisons, eight-lane ones in one.
template <typename E>
int32_t extremes_and_sums_with(const float* x, const float* y, int32_t n, float& peak,
                               float& min_nonzero, BlockSums& x_sums, BlockSums& y_sums) {
  using V = lanes::Float4;
  static_assert(E::kLanes == 4 || E::kLanes == 8, "four or eight lanes");
  const E zero = E::broadcast(0.0f);
  LaneExtremes<E> first{E::broadcast(peak), E::broadcast(min_nonzero)};
  LaneExtremes<E> second = first;
  const V sums_zero = V::broadcast(0.0f);
  LaneSums x_lanes{sums_zero, sums_zero, sums_zero};
  LaneSums y_lanes = x_lanes;
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    first.add(x + i, y != nullptr ? y + i : nullptr, zero);
    if (E::kLanes == 4) second.add(x + i + 4, y != nullptr ? y + i + 4 : nullptr, zero);
    x_lanes.add(V::load(x + i));
    x_lanes.add(V::load(x + i + 4));
    if (y != nullptr) {
      y_lanes.add(V::load(y + i));
      y_lanes.add(V::load(y + i + 4));
    }
  }
  int32_t extremes_end = i;
  for (; i + 4 <= n; i += 4) {
    if (E::kLanes == 4) {
      first.add(x + i, y != nullptr ? y + i : nullptr, zero);
      extremes_end = i + 4;
    }
    x_lanes.add(V::load(x + i));
    if (y != nullptr) y_lanes.add(V::load(y + i));
  }
  const E peaks = keep_max(first.peaks, second.peaks);
  const E smallest = keep_min(first.smallest, second.smallest);
  // A NaN lane maximum (no lane holds one) would leave the peak.
  const float lane_peak = lanes::reduce_max(peaks);
  if (lane_peak > peak) peak = lane_peak;
  min_nonzero = lanes::reduce_min(smallest);
  x_sums = x_lanes.totals();
  for (int32_t j = i; j < n; ++j) add_sample(x_sums, x[j]);
  if (y != nullptr) {
    y_sums = y_lanes.totals();
    for (int32_t j = i; j < n; ++j) add_sample(y_sums, y[j]);
  }
  return extremes_end;
}

}  // namespace DRAVIK_BUILD_NAMESPACE
}  // namespace internal
}  // namespace dravik

#endif  // DRAVIK_LEVEL_SCAN_INTERNAL_H
