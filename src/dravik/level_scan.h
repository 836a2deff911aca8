// The level statistics' pass over a block of one or two channels: the
// extremes of the magnitudes and each channel's sums, each sample read once.
#ifndef DRAVIK_LEVEL_SCAN_H
#define DRAVIK_LEVEL_SCAN_H

#include <cstdint>
#include <vector>

namespace dravik {

// Signed sum, magnitude sum and energy of one channel's block, each formed
// in single precision from 0.
struct BlockSums {
  float sum = 0.0f;
  float magnitude = 0.0f;
  float energy = 0.0f;
};

// The pass in one of the forms this build carries: four lanes everywhere,
// and on x86-64 a form that finds the extremes in AVX2's eight lanes. Both
// give the same results, bit for bit. A caller picks a form once and calls
// through it.
struct LevelScan {
  const char* name;
  // Over n samples of x, and of y for two channels (null for one):
  // - raises `peak` to the largest magnitude and lowers `min_nonzero` to the
  //   smallest non-zero one (in two channels, of the smaller magnitude of
  //   each pair), NaN skipped, over the samples before the returned index,
  //   a multiple of four; the caller's one-by-one loop takes the rest. A
  //   largest and a smallest of non-negative values: any order finds them.
  // - writes each channel's sums: lane j of four sums samples j, j + 4, ...,
  //   the lane totals are added in lane order, then the n mod 4 last
  //   samples one by one.
  int32_t (*extremes_and_sums)(const float* x, const float* y, int32_t n, float& peak,
                               float& min_nonzero, BlockSums& x_sums, BlockSums& y_sums);
};

// The fastest form this CPU runs.
const LevelScan& fastest_level_scan();

// Every form this build carries that this CPU runs, the four-lane one first.
std::vector<LevelScan> available_level_scans();

}  // namespace dravik

#endif  // DRAVIK_LEVEL_SCAN_H
