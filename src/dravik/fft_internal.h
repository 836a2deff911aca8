// The compiled forms of PFFFT that FFTPFFFT chooses between, for the tests
// that compare them.
#ifndef DRAVIK_FFT_INTERNAL_H
#define DRAVIK_FFT_INTERNAL_H

#include <pffft.h>

#include <vector>

namespace dravik {
namespace internal {

// One compiled copy of PFFFT: the baseline one everywhere and, on x86-64,
// the same source built with AVX2's encodings (pffft_avx2.c). A setup made
// by one form is used only with that form's functions.
struct PffftForm {
  const char* name;
  PFFFT_Setup* (*new_setup)(int size, pffft_transform_t transform);
  void (*destroy_setup)(PFFFT_Setup* setup);
  void (*transform)(PFFFT_Setup* setup, const float* input, float* output, float* work,
                    pffft_direction_t direction);
  void (*transform_ordered)(PFFFT_Setup* setup, const float* input, float* output, float* work,
                            pffft_direction_t direction);
  void (*zreorder)(PFFFT_Setup* setup, const float* input, float* output,
                   pffft_direction_t direction);
};

// The AVX2 form where this CPU runs it, else the baseline one.
const PffftForm& fastest_pffft_form();
// Every form this build carries that this CPU runs, the baseline one first.
std::vector<PffftForm> available_pffft_forms();

}  // namespace internal
}  // namespace dravik

#endif  // DRAVIK_FFT_INTERNAL_H
