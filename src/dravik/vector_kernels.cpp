/*
 * Binds the lane-generic kernel templates to four-lane types and gathers the resulting functions
 * into constant tables of function pointers, beside tables of the AVX2 forms when the build has
 * them. A caller can use the vector_ functions directly, or take a table and call through its
 * pointers. Two small templates serve both kinds of table: one picks a single form, the other
 * lists the usable ones.
 */
#include "dravik/vector_kernels.h"

#include "dravik/cpu_features.h"
#include "dravik/simd_lanes.h"
#include "dravik/vector_kernels_internal.h"

namespace dravik {

void vector_min_max(const float* input, float* min_value, float* max_value, std::size_t n) {
  internal::min_max_with<lanes::Float4>(input, min_value, max_value, n);
}

// accumulate_with advances four elements a step whatever the lane type, so that type must hold
// exactly four floats. An eight-lane type would overlap its steps and add some elements twice.
void vector_accumulate(float* destination, const float* source, std::size_t n) {
  internal::accumulate_with<lanes::Float4>(destination, source, n);
}

void vector_abs_difference(const float* input, float* output, float x, std::size_t n) {
  internal::abs_difference_with<lanes::Float4>(input, output, x, n);
}

void vector_deinterleave(const float* input, float* first, float* second, std::size_t n) {
  internal::deinterleave_with<lanes::Float4>(input, first, second, n);
}

std::size_t vector_count_outside(const float* input, std::size_t n, float low, float high) {
  return internal::count_outside_with<lanes::Float4>(input, n, low, high);
}

// The limits themselves qualify here, unlike in vector_count_outside: with low -1 and high 1, an
// input of 1.0 is found but not counted.
std::size_t vector_find_outside(const float* input, std::size_t n, float low, float high) {
  return internal::find_outside_with<lanes::Float4>(input, n, low, high);
}

void vector_window(const float* input, const double* window, float* output, std::size_t n) {
  internal::window_with<lanes::Float4, lanes::Double2>(input, window, output, n);
}

void vector_accumulate_power(const float* bins, float* power, std::size_t n) {
  internal::accumulate_power_with<lanes::Float4, lanes::Double2>(bins, power, n);
}

// With n = 6, bins 0 to 3 take one vector step and bins 4 and 5 the scalar loop, which reads bin 5
// from split[9] and split[13].
void vector_accumulate_split_power(const float* split, float* power, std::size_t n) {
  internal::accumulate_split_power_with<lanes::Float4, lanes::Double2>(split, power, n);
}

void vector_accumulate_split_power_and_window(const float* split, float* power, std::size_t bins,
                                              const float* input, const double* window,
                                              float* output, std::size_t samples) {
  internal::accumulate_split_power_and_window_with<lanes::Float4, lanes::Double2>(
      split, power, bins, input, window, output, samples);
}

namespace {

// Filled by position, so the order must follow the struct's members. The two power kernels share
// one signature, and swapping them would still compile.
constexpr SpectrumKernels kFourLaneSpectrumKernels = {
    "four lanes", vector_window, vector_accumulate_power, vector_accumulate_split_power,
    vector_accumulate_split_power_and_window};
#if defined(DRAVIK_HAVE_AVX2_KERNELS)
constexpr SpectrumKernels kAvx2SpectrumKernels = {
    "avx2", internal::window_avx2, internal::accumulate_power_avx2,
    internal::accumulate_split_power_avx2, internal::accumulate_split_power_and_window_avx2};
#endif

constexpr LevelKernels kFourLaneLevelKernels = {"four lanes", vector_min_max,
                                                vector_count_outside, vector_find_outside};
#if defined(DRAVIK_HAVE_AVX2_KERNELS)
constexpr LevelKernels kAvx2LevelKernels = {"avx2", internal::min_max_avx2,
                                            internal::count_outside_avx2,
                                            internal::find_outside_avx2};
#endif

// The AVX2 form where this CPU runs it, else the four-lane one.
template <typename Kernels>
const Kernels& fastest(const Kernels& four_lanes, const Kernels* avx2) {
  // A null pointer stands for a build without AVX2 kernels and settles the choice without asking
  // the CPU. The reference returned is to one of the arguments, so the table must outlive its use.
  return avx2 != nullptr && cpu_runs_avx2_kernels() ? *avx2 : four_lanes;
}

template <typename Kernels>
std::vector<Kernels> available(const Kernels& four_lanes, const Kernels* avx2) {
  std::vector<Kernels> forms = {four_lanes};
  if (avx2 != nullptr && cpu_runs_avx2_kernels()) forms.push_back(*avx2);
  return forms;
}

#if defined(DRAVIK_HAVE_AVX2_KERNELS)
constexpr const SpectrumKernels* kAvx2Spectrum = &kAvx2SpectrumKernels;
constexpr const LevelKernels* kAvx2Level = &kAvx2LevelKernels;
#else
constexpr const SpectrumKernels* kAvx2Spectrum = nullptr;
constexpr const LevelKernels* kAvx2Level = nullptr;
#endif

}  // namespace

const SpectrumKernels& fastest_spectrum_kernels() {
  return fastest(kFourLaneSpectrumKernels, kAvx2Spectrum);
}

std::vector<SpectrumKernels> available_spectrum_kernels() {
  return available(kFourLaneSpectrumKernels, kAvx2Spectrum);
}

const LevelKernels& fastest_level_kernels() { return fastest(kFourLaneLevelKernels, kAvx2Level); }

// The vector holds copies of the tables, so it stays valid on its own.
std::vector<LevelKernels> available_level_kernels() {
  return available(kFourLaneLevelKernels, kAvx2Level);
}

}  // namespace dravik
