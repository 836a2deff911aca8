// The interpolator's scan in eight AVX2 lanes. Built with -mavx2 and
// reached only through OversampledPeak::prepare, which checks the CPU first.
#include "dravik/oversampled_peak_internal.h"
#include "dravik/simd_lanes.h"

#if !defined(DRAVIK_LANES_AVX2)
#error "this unit must be built with -mavx2"
#endif

namespace dravik {
namespace internal {

PhaseScan avx2_phase_scan(int factor) { return phase_scan_with<lanes::Avx2Float8>(factor); }

}  // namespace internal
}  // namespace dravik
