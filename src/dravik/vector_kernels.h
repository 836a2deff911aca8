// Element-wise kernels over blocks of float samples or spectra.
//
// Four lanes at a time with a scalar tail; the results equal those of the
// plain loops given beside each kernel (on 32-bit ARM outside the subnormal
// range, which NEON flushes to zero). The double-precision kernels run two
// double lanes where the machine has them and equal their plain loops
// everywhere. No array needs any alignment; output
// arrays must hold at least n elements. The kernels keep no state and
// allocate nothing.
#ifndef DRAVIK_VECTOR_KERNELS_H
#define DRAVIK_VECTOR_KERNELS_H

#include <cstddef>
#include <vector>

namespace dravik {

// Writes the smallest and the largest of input[0 .. n-1] to *min_value and
// *max_value, as a scan would that starts from the largest finite float
// (minimum) and its negative (maximum) and takes an element only when it is
// strictly smaller (greater): NaN elements are never taken, and n == 0
// leaves the two starting values. Of equal extremes (0.0 and -0.0) any
// one may be reported.
void vector_min_max(const float* input, float* min_value, float* max_value, std::size_t n);

// destination[i] += source[i] for i < n.
void vector_accumulate(float* destination, const float* source, std::size_t n);

// output[i] = |x - input[i]| for i < n (single-precision subtraction, then
// the sign bit cleared). The output is overwritten.
void vector_abs_difference(const float* input, float* output, float x, std::size_t n);

// first[i] = input[2 i], second[i] = input[2 i + 1] for i < n: two
// interleaved channels split apart, every value copied bit for bit.
void vector_deinterleave(const float* input, float* first, float* second, std::size_t n);

// Number of i < n with input[i] < low or input[i] > high (NaN never
// counts).
std::size_t vector_count_outside(const float* input, std::size_t n, float low, float high);

// Index of the first input[i] (i < n) with input[i] <= low or
// input[i] >= high, or n when there is none (NaN never qualifies).
std::size_t vector_find_outside(const float* input, std::size_t n, float low, float high);

// output[i] = (float)(window[i] * (double)input[i]) for i < n: a window
// kept in double precision applied to float samples, rounded once.
void vector_window(const float* input, const double* window, float* output, std::size_t n);

// power[k] += m * m for k < n, where m = (float)sqrt(re^2 + im^2) is the
// magnitude of bin k of `bins` (interleaved re, im) taken in double
// precision (where the two squares are exact) and rounded once to float;
// the product and the sum are single precision.
void vector_accumulate_power(const float* bins, float* power, std::size_t n);

// vector_accumulate_power for split bins: bin k's real part at
// split[8 (k / 4) + k % 4], its imaginary part four floats further (the
// layout of FFT::split_bin_order), the same arithmetic bin for bin.
void vector_accumulate_split_power(const float* split, float* power, std::size_t n);

// vector_accumulate_split_power(split, power, bins) and
// vector_window(input, window, output, samples) in one pass, with the same
// results; the one's square roots and the other's conversions overlap.
// `output` must not overlap split or power.
void vector_accumulate_split_power_and_window(const float* split, float* power, std::size_t bins,
                                              const float* input, const double* window,
                                              float* output, std::size_t samples);

// The four spectrum kernels above in one of the forms this build carries:
// the four-lane form everywhere, and on x86-64 an eight-lane AVX2 form that
// performs the same operations in the same order (equal results, bit for
// bit). A caller picks a form once, when it prepares, and calls through it.
struct SpectrumKernels {
  const char* name;
  void (*window)(const float* input, const double* window, float* output, std::size_t n);
  void (*accumulate_power)(const float* bins, float* power, std::size_t n);
  void (*accumulate_split_power)(const float* split, float* power, std::size_t n);
  void (*accumulate_split_power_and_window)(const float* split, float* power, std::size_t bins,
                                            const float* input, const double* window,
                                            float* output, std::size_t samples);
};

// The fastest form this CPU runs.
const SpectrumKernels& fastest_spectrum_kernels();

// Every form this build carries that this CPU runs, the four-lane one first.
std::vector<SpectrumKernels> available_spectrum_kernels();

// vector_min_max, vector_count_outside and vector_find_outside likewise, in
// four lanes or in AVX2's eight (same results).
struct LevelKernels {
  const char* name;
  void (*min_max)(const float* input, float* min_value, float* max_value, std::size_t n);
  std::size_t (*count_outside)(const float* input, std::size_t n, float low, float high);
  std::size_t (*find_outside)(const float* input, std::size_t n, float low, float high);
};

const LevelKernels& fastest_level_kernels();
std::vector<LevelKernels> available_level_kernels();

}  // namespace dravik

#endif  // DRAVIK_VECTOR_KERNELS_H
