// The spectrum kernels in eight float lanes and four double lanes. Built
// with -mavx2 and reached only through fastest_spectrum_kernels(), which
// checks the CPU first.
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

}  // namespace internal
}  // namespace dravik
