#include "dravik/vector_kernels.h"

#include "dravik/cpu_features.h"
#include "dravik/simd_lanes.h"
#include "dravik/vector_kernels_internal.h"

namespace dravik {

void vector_min_max(const float* input, float* min_value, float* max_value, std::size_t n) {
  internal::min_max_with<lanes::Float4>(input, min_value, max_value, n);
}

void vector_accumulate(float* destination, const float* source, std::size_t n) {
  internal::accumulate_with<lanes::Float4>(destination, source, n);
}

void vector_abs_difference(const float* input, float* output, float x, std::size_t n) {
  internal::abs_difference_with<lanes::Float4>(input, output, x, n);
}

void vector_deinterleave(const float* input, float* first, float* second, std::size_t n) {
  internal::deinterleave_with<lanes::Float4>(input, first, second, n);
}

std::size_t vector_count_near(const float* input, std::size_t n, float a, float a_window, float b,
                              float b_window) {
  return internal::count_near_with<lanes::Float4>(input, n, a, a_window, b, b_window);
}

std::size_t vector_find_outside(const float* input, std::size_t n, float low, float high) {
  return internal::find_outside_with<lanes::Float4>(input, n, low, high);
}

void vector_window(const float* input, const double* window, float* output, std::size_t n) {
  internal::window_with<lanes::Float4, lanes::Double2>(input, window, output, n);
}

void vector_accumulate_power(const float* bins, float* power, std::size_t n) {
  internal::accumulate_power_with<lanes::Float4, lanes::Double2>(bins, power, n);
}

namespace {

constexpr SpectrumKernels kFourLaneSpectrumKernels = {"four lanes", vector_window,
                                                      vector_accumulate_power};
#if defined(DRAVIK_HAVE_AVX2_KERNELS)
constexpr SpectrumKernels kAvx2SpectrumKernels = {"avx2", internal::window_avx2,
                                                  internal::accumulate_power_avx2};
#endif

}  // namespace

const SpectrumKernels& fastest_spectrum_kernels() {
#if defined(DRAVIK_HAVE_AVX2_KERNELS)
  if (cpu_runs_avx2_kernels()) return kAvx2SpectrumKernels;
#endif
  return kFourLaneSpectrumKernels;
}

std::vector<SpectrumKernels> available_spectrum_kernels() {
  std::vector<SpectrumKernels> forms = {kFourLaneSpectrumKernels};
#if defined(DRAVIK_HAVE_AVX2_KERNELS)
  if (cpu_runs_avx2_kernels()) forms.push_back(kAvx2SpectrumKernels);
#endif
  return forms;
}

}  // namespace dravik
