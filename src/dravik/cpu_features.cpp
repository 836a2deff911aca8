#include "dravik/cpu_features.h"

namespace dravik {

bool cpu_runs_avx2_kernels() {
#if defined(DRAVIK_HAVE_AVX2_KERNELS) && (defined(__GNUC__) || defined(__clang__))
  // The compiler's check also asks the operating system whether it saves
  // the 256-bit registers. Computed once, on the first call; the explicit
  // initialisation covers a first call from a static constructor that runs
  // before the runtime's own.
  static const bool runs = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return runs;
#else
  return false;
#endif
}

}  // namespace dravik
