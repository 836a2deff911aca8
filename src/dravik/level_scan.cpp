/*
 * Picks between the four-lane level scan and the AVX2 one at run time, offering the latter only if
 * the build has it and the CPU check passes.
 */
#include "dravik/level_scan.h"

#include "dravik/cpu_features.h"
#include "dravik/level_scan_internal.h"

namespace dravik {

namespace internal {

LevelScan four_lane_level_scan() {
  return {"four lanes", extremes_and_sums_with<lanes::Float4>};
}

}  // namespace internal

namespace {

bool avx2_form_runs() {
#if defined(DRAVIK_HAVE_AVX2_KERNELS)
  return cpu_runs_avx2_kernels();
#else
  return false;
#endif
}

// Call only once avx2_form_runs() is true; the four-lane branch merely keeps builds without AVX2
// kernels compiling.
LevelScan avx2_form() {
#if defined(DRAVIK_HAVE_AVX2_KERNELS)
  return internal::avx2_level_scan();
#else
  return internal::four_lane_level_scan();
#endif
}

}  // namespace

const LevelScan& fastest_level_scan() {
  // Chosen once, on the first call, even with concurrent callers; later calls return the same
  // object.
  static const LevelScan fastest =
      avx2_form_runs() ? avx2_form() : internal::four_lane_level_scan();
  return fastest;
}

std::vector<LevelScan> available_level_scans() {
  std::vector<LevelScan> forms = {internal::four_lane_level_scan()};
  if (avx2_form_runs()) forms.push_back(avx2_form());
  return forms;
}

}  // namespace dravik
