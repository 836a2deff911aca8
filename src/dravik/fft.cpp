/*
 * Runs single-precision FFTs by handing each call through the facade's active-backend pointer to a
 * PFFFT or a KISS FFT wrapper. init() has to come first: it picks the backend, which then builds
 * its library state and scratch buffers. Until that succeeds the backend's transforms return
 * without writing anything. Both wrappers bridge the libraries' own bin layouts and the shared N/2
 * + 1 bin layout by moving or clearing the purely real bins 0 and N/2. The scratch buffers are
 * members reused by successive calls. PFFFT itself is reached through a table of function pointers
 * chosen at run time, which stays paired with the setup it created.
 */
#include "dravik/fft.h"

#include <pffft.h>
#include <kiss_fft.h>
#include <kiss_fftr.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "dravik/cpu_features.h"
#include "dravik/fft_internal.h"

#if defined(DRAVIK_HAVE_AVX2_PFFFT)
// pffft_avx2.c: PFFFT built with AVX2, under its own names.
extern "C" {
// These use the same PFFFT_Setup type as the baseline functions, so the compiler cannot catch a
// setup handed to the wrong copy. Calling through the stored form keeps them paired.
PFFFT_Setup* pffft_avx2_new_setup(int size, pffft_transform_t transform);
void pffft_avx2_destroy_setup(PFFFT_Setup* setup);
void pffft_avx2_transform(PFFFT_Setup* setup, const float* input, float* output, float* work,
                          pffft_direction_t direction);
void pffft_avx2_transform_ordered(PFFFT_Setup* setup, const float* input, float* output,
                                  float* work, pffft_direction_t direction);
void pffft_avx2_zreorder(PFFFT_Setup* setup, const float* input, float* output,
                         pffft_direction_t direction);
}
#endif

namespace dravik {

namespace internal {
namespace {

// The entries follow the member order of PffftForm. transform and transform_ordered have the same
// signature, so swapping them would still compile and silently change the bin order.
constexpr PffftForm kBaselinePffft = {"baseline", pffft_new_setup, pffft_destroy_setup,
                                      pffft_transform, pffft_transform_ordered, pffft_zreorder};
#if defined(DRAVIK_HAVE_AVX2_PFFFT)
constexpr PffftForm kAvx2Pffft = {"avx2", pffft_avx2_new_setup, pffft_avx2_destroy_setup,
                                  pffft_avx2_transform, pffft_avx2_transform_ordered,
                                  pffft_avx2_zreorder};
#endif

}  // namespace

const PffftForm& fastest_pffft_form() {
#if defined(DRAVIK_HAVE_AVX2_PFFFT)
  // Tested at run time because the AVX2 copy may be compiled in while the process runs on a CPU
  // that cannot execute it.
  if (cpu_runs_avx2_kernels()) return kAvx2Pffft;
#endif
  return kBaselinePffft;
}

std::vector<PffftForm> available_pffft_forms() {
  std::vector<PffftForm> forms = {kBaselinePffft};
#if defined(DRAVIK_HAVE_AVX2_PFFFT)
  if (cpu_runs_avx2_kernels()) forms.push_back(kAvx2Pffft);
#endif
  return forms;
}

}  // namespace internal

namespace {

// PFFFT runs its passes on vectors of this many complex values; a size must
// be a multiple of it (2^5).
constexpr int kPffftSizeMultiple = 32;
// A PFFFT setup records at most this many radix passes.
constexpr int kPffftMaxPasses = 13;
// Keeps each of the three 4 N float buffers addressable on 32-bit targets.
constexpr int kPffftMaxSize = 1 << 24;
// Alignment of PFFFT's vector loads.
constexpr std::uintptr_t kPffftAlignment = 16;
// Floats in each PFFFT scratch buffer, per point.
constexpr std::size_t kPffftScratchPerPoint = 4;

bool is_pffft_aligned(const void* p) {
  return reinterpret_cast<std::uintptr_t>(p) % kPffftAlignment == 0;
}

// Radix passes PFFFT needs for n = 2^a 3^b 5^c (radix 4 first, one radix-2
// pass for an odd power of two), or -1 when n has another prime factor.
int pffft_pass_count(int n) {
  // For n = 24 = 2^3 * 3, twos is 3 and others is 1, giving (3 + 1) / 2 + 1 = 3 passes. n must be
  // positive, since zero would never leave the first loop.
  int twos = 0, others = 0;
  while (n % 2 == 0) {
    n /= 2;
    ++twos;
  }
  for (int p : {3, 5}) {
    while (n % p == 0) {
      n /= p;
      ++others;
    }
  }
  if (n != 1) return -1;
  return (twos + 1) / 2 + others;
}

// Relies on kiss_fft_cpx being two consecutive floats, real then imaginary, which matches the
// interleaved layout of the callers' arrays.
kiss_fft_cpx* as_complex(float* p) { return reinterpret_cast<kiss_fft_cpx*>(p); }
const kiss_fft_cpx* as_complex(const float* p) { return reinterpret_cast<const kiss_fft_cpx*>(p); }

}  // namespace

// ---------------------------------------------------------------- PFFFT

FFTPFFFT<float>::~FFTPFFFT() { release(); }

// Also cleans up after a partly failed init(), so any of the pointers may be null here. form_ is
// followed only when a setup exists, because init() assigns the form just before creating the
// setup. Clearing the pointers makes a second call harmless and turns the transforms into no-ops.
void FFTPFFFT<float>::release() {
  if (setup_ != nullptr) form_->destroy_setup(setup_);
  pffft_aligned_free(output_buffer_);
  pffft_aligned_free(input_copy_);
  pffft_aligned_free(work_);
  setup_ = nullptr;
  output_buffer_ = input_copy_ = work_ = nullptr;
  size_ = 0;
}

int FFTPFFFT<float>::is_size_supported(int size) const {
  if (size <= 0 || size > kPffftMaxSize || size % kPffftSizeMultiple != 0) return 0;
  // The setup factorises the size in units of one SIMD vector.
  const int passes = pffft_pass_count(size / pffft_simd_size());
  // The pass limit depends on the vector width. Size 32 * 3^11 = 5668704 leaves 8 * 3^11 with four
  // lanes, which is 2 + 11 = 13 passes and fits; with one lane it needs 3 + 11 = 14 and is
  // refused.
  return passes >= 0 && passes <= kPffftMaxPasses ? 1 : 0;
}

void FFTPFFFT<float>::init(int size, int is_complex, int /*prefer_fast*/) {
  release();
  is_complex_ = is_complex;
  // PFFFT would compute garbage (or assert) for any other size.
  if (!is_size_supported(size)) return;
  form_ = &internal::fastest_pffft_form();
  setup_ = form_->new_setup(size, is_complex ? PFFFT_COMPLEX : PFFFT_REAL);
  // Four floats per point cover both modes, as a complex transform moves 2 N floats and a real one
  // N. For N = 1024 each buffer takes 16384 bytes.
  const std::size_t bytes =
      kPffftScratchPerPoint * static_cast<std::size_t>(size) * sizeof(float);
  output_buffer_ = static_cast<float*>(pffft_aligned_malloc(bytes));
  input_copy_ = static_cast<float*>(pffft_aligned_malloc(bytes));
  work_ = static_cast<float*>(pffft_aligned_malloc(bytes));
  // One failed allocation discards everything, so a non-null setup_ implies that all three buffers
  // exist. The transforms test only setup_.
  if (setup_ == nullptr || output_buffer_ == nullptr || input_copy_ == nullptr ||
      work_ == nullptr) {
    release();
    return;
  }
  size_ = size;
}

void FFTPFFFT<float>::forward(const float* input, float* output) {
  if (setup_ == nullptr) return;
  const int n = data_floats();
  if (is_pffft_aligned(input) && is_pffft_aligned(output) && input != output) {
    form_->transform_ordered(setup_, input, output, work_, PFFFT_FORWARD);
  } else {
    std::memcpy(input_copy_, input, n * sizeof(float));
    form_->transform_ordered(setup_, input_copy_, output_buffer_, work_, PFFFT_FORWARD);
    std::memcpy(output, output_buffer_, n * sizeof(float));
  }
  if (!is_complex_) {
    // PFFFT keeps the real bin N/2 in the imaginary slot of bin 0.
    output[size_] = output[1];
    // Cleared only after its value has moved up. For N = 1024, bin 512's real part goes from float
    // 1 to float 1024, then floats 1 and 1025 become the zero imaginary parts.
    output[1] = 0.0f;
    output[size_ + 1] = 0.0f;
  }
}

void FFTPFFFT<float>::inverse(const float* input, float* output) {
  if (setup_ == nullptr) return;
  const int n = data_floats();
  // The real case copies N of the N + 2 input floats, then overwrites slot 1 with bin N/2's real
  // part, the reverse of the fix-up in forward(). The caller's const input cannot be patched in
  // place, hence the copy even when it is aligned.
  std::memcpy(output_buffer_, input, n * sizeof(float));
  if (!is_complex_) output_buffer_[1] = input[size_];
  form_->transform_ordered(setup_, output_buffer_, input_copy_, work_, PFFFT_BACKWARD);
  std::memcpy(output, input_copy_, n * sizeof(float));
}

void FFTPFFFT<float>::forward_packed(const float* input, float* output) {
  transform_unordered(input, output, true);
}

void FFTPFFFT<float>::inverse_packed(const float* input, float* output) {
  transform_unordered(input, output, false);
}

// Leaves the bins in PFFFT's internal order, so no bin N/2 fix-up applies and exactly
// data_floats() values are written. Unlike forward(), it does not single out equal input and
// output pointers.
void FFTPFFFT<float>::transform_unordered(const float* input, float* output,
                                          bool forward_direction) {
  if (setup_ == nullptr) return;
  const pffft_direction_t direction = forward_direction ? PFFFT_FORWARD : PFFFT_BACKWARD;
  if (is_pffft_aligned(input) && is_pffft_aligned(output)) {
    form_->transform(setup_, input, output, work_, direction);
    return;
  }
  const int n = data_floats();
  std::memcpy(input_copy_, input, n * sizeof(float));
  form_->transform(setup_, input_copy_, output_buffer_, work_, direction);
  std::memcpy(output, output_buffer_, n * sizeof(float));
}

bool FFTPFFFT<float>::split_bin_order(std::vector<int>& bin_of_slot) const {
  bin_of_slot.clear();
  if (setup_ == nullptr || is_complex_ || size_ % (2 * FFT<float>::kSplitGroup) != 0) return false;
  constexpr int kGroup = FFT<float>::kSplitGroup;
  // PFFFT's own reordering is a permutation of floats: sending each
  // position's index through it shows where every bin's parts lie.
  // PFFFT reads and writes whole aligned vectors.
  const std::size_t bytes = static_cast<std::size_t>(size_) * sizeof(float);
  const std::unique_ptr<float, void (*)(void*)> position(
      static_cast<float*>(pffft_aligned_malloc(bytes)), pffft_aligned_free);
  const std::unique_ptr<float, void (*)(void*)> reordered(
      static_cast<float*>(pffft_aligned_malloc(bytes)), pffft_aligned_free);
  if (position == nullptr || reordered == nullptr) return false;
  // Floats represent integers exactly up to 2^24, the largest supported size, so each index
  // survives the round trip through float.
  for (int i = 0; i < size_; ++i) position.get()[i] = static_cast<float>(i);
  form_->zreorder(setup_, position.get(), reordered.get(), PFFFT_FORWARD);
  const float* ordered = reordered.get();
  const int half = size_ / 2;
  std::vector<int> slots(static_cast<std::size_t>(half), -1);
  // Bin 0's real part first, bin N/2's in the slot of bin 0's imaginary part.
  if (ordered[0] != 0.0f || ordered[1] != static_cast<float>(kGroup)) return false;
  slots[0] = 0;
  // ordered[2 * bin] is the packed position of the bin's real part. Position 18 lies in block 18 /
  // 4 = 4, an even block and so a real half; its imaginary part must be at 22, and the slot is (18
  // / 8) * 4 + 18 % 4 = 10.
  for (int bin = 1; bin < half; ++bin) {
    const int re = static_cast<int>(ordered[2 * bin]);
    const int im = static_cast<int>(ordered[2 * bin + 1]);
    const bool real_half = (re / kGroup) % 2 == 0;
    if (!real_half || im != re + kGroup) return false;
    const int slot = (re / (2 * kGroup)) * kGroup + re % kGroup;
    // Rejecting repeats makes the map complete: half - 1 distinct bins plus bin 0 fill all half
    // slots, so no -1 remains on success.
    if (slots[slot] != -1) return false;
    slots[slot] = bin;
  }
  bin_of_slot = std::move(slots);
  return true;
}

// ---------------------------------------------------------------- KISS FFT

FFTKissFFT<float>::~FFTKissFFT() { release(); }

void FFTKissFFT<float>::release() {
  kiss_fft_free(complex_forward_);
  kiss_fft_free(complex_inverse_);
  kiss_fftr_free(real_forward_);
  kiss_fftr_free(real_inverse_);
  complex_forward_ = complex_inverse_ = nullptr;
  real_forward_ = real_inverse_ = nullptr;
  size_ = 0;
}

// Checks just the pair that the current mode uses, and needs both directions, so a half-allocated
// pair counts as not ready.
bool FFTKissFFT<float>::ready() const {
  return is_complex_ ? complex_forward_ != nullptr && complex_inverse_ != nullptr
                     : real_forward_ != nullptr && real_inverse_ != nullptr;
}

int FFTKissFFT<float>::is_size_supported(int /*size*/) const { return 1; }

void FFTKissFFT<float>::init(int size, int is_complex, int /*prefer_fast*/) {
  release();
  is_complex_ = is_complex;
  if (size <= 0) return;
  if (is_complex) {
    // The second argument selects the direction, 1 being the inverse. With null memory arguments
    // KISS FFT allocates the state itself, which release() must free.
    complex_forward_ = kiss_fft_alloc(size, 0, nullptr, nullptr);
    complex_inverse_ = kiss_fft_alloc(size, 1, nullptr, nullptr);
  } else if (size % 2 == 0) {
    real_forward_ = kiss_fftr_alloc(size, 0, nullptr, nullptr);
    real_inverse_ = kiss_fftr_alloc(size, 1, nullptr, nullptr);
  }
  if (!ready()) {
    release();
    return;
  }
  size_ = size;
  spectrum_.assign(2 * static_cast<std::size_t>((size / 2) * 2 + 2), 0.0f);
}

void FFTKissFFT<float>::forward(const float* input, float* output) {
  if (!ready()) return;
  if (is_complex_) {
    kiss_fft(complex_forward_, as_complex(input), as_complex(output));
    return;
  }
  kiss_fftr(real_forward_, input, as_complex(output));
  output[1] = 0.0f;
  output[size_ + 1] = 0.0f;
}

void FFTKissFFT<float>::inverse(const float* input, float* output) {
  if (!ready()) return;
  if (is_complex_) {
    kiss_fft(complex_inverse_, as_complex(input), as_complex(output));
    return;
  }
  // Working on a copy lets the imaginary parts of bins 0 and N/2 be forced to zero without writing
  // to the caller's array, so the result cannot depend on them.
  std::memcpy(spectrum_.data(), input, (size_ + 2) * sizeof(float));
  spectrum_[1] = 0.0f;
  spectrum_[size_ + 1] = 0.0f;
  kiss_fftri(real_inverse_, as_complex(spectrum_.data()), output);
}

// For N = 8 the spectrum has 10 floats: float 0 stays, floats 2 to 7 move to 1 to 6, and float 8
// lands in output[7]. The size is even and positive here, so size_ - 2 is never negative; N = 2
// copies no middle bins.
void FFTKissFFT<float>::forward_packed(const float* input, float* output) {
  if (is_complex_ || !ready()) return;
  kiss_fftr(real_forward_, input, as_complex(spectrum_.data()));
  // Bin 0's real part, then bins 1 .. N/2-1 as pairs, then bin N/2's real
  // part: the spectrum shifted down by one float.
  output[0] = spectrum_[0];
  std::memcpy(output + 1, spectrum_.data() + 2, (size_ - 2) * sizeof(float));
  output[size_ - 1] = spectrum_[size_];
}

void FFTKissFFT<float>::inverse_packed(const float* input, float* output) {
  if (is_complex_ || !ready()) return;
  spectrum_[0] = input[0];
  // spectrum_ still holds values from earlier calls, so both imaginary slots absent from the
  // packed layout must be written explicitly.
  spectrum_[1] = 0.0f;
  std::memcpy(spectrum_.data() + 2, input + 1, (size_ - 2) * sizeof(float));
  spectrum_[size_] = input[size_ - 1];
  spectrum_[size_ + 1] = 0.0f;
  kiss_fftri(real_inverse_, as_complex(spectrum_.data()), output);
}

// ---------------------------------------------------------------- facade

FFT<float>::FFT()
    : pffft_backend_(std::make_unique<FFTPFFFT<float>>()),
      kissfft_backend_(std::make_unique<FFTKissFFT<float>>()) {
  // Set in the body because active_backend_ is declared before the two owning pointers, and so is
  // initialised before either backend exists.
  active_backend_ = pffft_backend_.get();
}

FFT<float>::~FFT() = default;

void FFT<float>::init(int size, int is_complex, int prefer_fast) {
  FFTInterface<float, 0>* chosen = kissfft_backend_.get();
  // With prefer_fast set, 1024 goes to PFFFT, while 400 goes to KISS FFT because 400 % 32 is 16.
  // The backend not chosen keeps whatever state an earlier init() gave it.
  if (pffft_backend_->is_size_supported(size) && prefer_fast) chosen = pffft_backend_.get();
  chosen->init(size, is_complex, 1);
  active_backend_ = chosen;
}

int FFT<float>::is_size_supported(int /*size*/) const { return 1; }

void FFT<float>::forward(const float* input, float* output) {
  // The backends do not test for null themselves, so this check protects only calls made through
  // the facade.
  if (input == nullptr || output == nullptr) return;
  active_backend_->forward(input, output);
}

void FFT<float>::inverse(const float* input, float* output) {
  if (input == nullptr || output == nullptr) return;
  active_backend_->inverse(input, output);
}

// The layout depends on the active backend, so packed data has to go back through inverse_packed()
// before an init() that switches backend or size.
void FFT<float>::forward_packed(const float* input, float* output) {
  if (input == nullptr || output == nullptr) return;
  active_backend_->forward_packed(input, output);
}

void FFT<float>::inverse_packed(const float* input, float* output) {
  if (input == nullptr || output == nullptr) return;
  active_backend_->inverse_packed(input, output);
}

bool FFT<float>::split_bin_order(std::vector<int>& bin_of_slot) const {
  // The map belongs to the current setup; ask for it again after each init().
  if (active_backend_ == pffft_backend_.get()) return pffft_backend_->split_bin_order(bin_of_slot);
  bin_of_slot.clear();
  return false;
}

FFTBackend FFT<float>::active_backend() const {
  return active_backend_ == pffft_backend_.get() ? FFTBackend::kPFFFT : FFTBackend::kKissFFT;
}

}  // namespace dravik
