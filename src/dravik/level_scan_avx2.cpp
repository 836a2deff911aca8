// The level scan with its extremes in eight AVX2 lanes. Built with -mavx2
// and reached only through available_level_scans, which checks the CPU first.
#include "dravik/level_scan_internal.h"

#if !defined(DRAVIK_LANES_AVX2)
#error "this unit must be built with -mavx2"
#endif

namespace dravik {
namespace internal {

LevelScan avx2_level_scan() {
  return {"AVX2 extremes", extremes_and_sums_with<lanes::Avx2Float8>};
}

}  // namespace internal
}  // namespace dravik
