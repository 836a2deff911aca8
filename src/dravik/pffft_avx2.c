/* PFFFT compiled a second time, with AVX2's encodings of the same SSE
 * operations (-mavx2, never FMA), under names of its own so that both
 * copies link into one library. fft.cpp calls it only after the CPU check;
 * the operations and their order are PFFFT's own, so every result equals
 * the baseline copy's bit for bit. */
#define cfftf1_ps pffft_avx2_cfftf1_ps
#define cffti1_ps pffft_avx2_cffti1_ps
#define pffft_aligned_free pffft_avx2_aligned_free
#define pffft_aligned_malloc pffft_avx2_aligned_malloc
#define pffft_cplx_finalize pffft_avx2_cplx_finalize
#define pffft_cplx_preprocess pffft_avx2_cplx_preprocess
#define pffft_destroy_setup pffft_avx2_destroy_setup
#define pffft_new_setup pffft_avx2_new_setup
#define pffft_simd_size pffft_avx2_simd_size
#define pffft_transform pffft_avx2_transform
#define pffft_transform_internal pffft_avx2_transform_internal
#define pffft_transform_ordered pffft_avx2_transform_ordered
#define pffft_zconvolve_accumulate pffft_avx2_zconvolve_accumulate
#define pffft_zreorder pffft_avx2_zreorder
#define validate_pffft_simd pffft_avx2_validate_simd

#if !defined(__AVX2__)
#error "this unit must be built with -mavx2"
#endif

#include "pffft.c"
