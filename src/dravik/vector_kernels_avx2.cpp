// The spectrum and level kernels in eight float lanes and four double
// lanes. Built with -mavx2 and reached only through
// fastest_spectrum_kernels() and fastest_level_kernels(), which check the
// CPU first.
#include "dravik/simd_lanes.h"
#include "dravik/vector_kernels_internal.h"

#if !defined(DRAVIK_LANES_AVX2)
#error "this unit must be built with -mavx2"
#endif

namespace dravik {
namespace internal {

void window_avx2(const float* input, const double* window, float* output, std::size_t n) {
  window_with<lanes::Avx2Float8, lanes::Avx2Double4>(input, window, output, n);
}

void accumulate_power_avx2(const float* bins, float* power, std::size_t n) {
  accumulate_power_with<lanes::Avx2Float8, lanes::Avx2Double4>(bins, power, n);
}

// The split layout keeps its groups of four bins here, so one eight-lane step covers two groups,
// each four-lane double vector filling one of them.
void accumulate_split_power_avx2(const float* split, float* power, std::size_t n) {
  accumulate_split_power_with<lanes::Avx2Float8, lanes::Avx2Double4>(split, power, n);
}

// The shared loop stops when either input runs short. With 129 bins and 256 samples it takes 16
// steps of 8 bins and 16 samples, and the last bin goes to the scalar loop.
void accumulate_split_power_and_window_avx2(const float* split, float* power, std::size_t bins,
                                            const float* input, const double* window,
                                            float* output, std::size_t samples) {
  accumulate_split_power_and_window_with<lanes::Avx2Float8, lanes::Avx2Double4>(
      split, power, bins, input, window, output, samples);
}

void min_max_avx2(const float* input, float* min_value, float* max_value, std::size_t n) {
  min_max_with<lanes::Avx2Float8>(input, min_value, max_value, n);
}

std::size_t count_outside_avx2(const float* input, std::size_t n, float low, float high) {
  return count_outside_with<lanes::Avx2Float8>(input, n, low, high);
}

// A hit in a block of 32 only stops the vector loops; the scalar loop then finds the exact index.
// For a first hit at 37 of 64, both vector loops stop at 32 and the scalar one returns 37.
std::size_t find_outside_avx2(const float* input, std::size_t n, float low, float high) {
  return find_outside_with<lanes::Avx2Float8>(input, n, low, high);
}

}  // namespace internal
}  // namespace dravik
