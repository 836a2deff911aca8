// Fast Fourier transforms of single-precision data behind one facade.
//
// FFT<float> picks one of two interchangeable backends per transform size:
// FFTPFFFT (PFFFT, SIMD, sizes 2^a 3^b 5^c with a >= 5) and FFTKissFFT (KISS
// FFT, any size). Neither direction is normalised: inverse(forward(x))
// returns N times x. The forward kernel is e^(-2 pi i k n / N), the inverse
// kernel e^(+2 pi i k n / N).
//
// Complex data is interleaved: real part, then imaginary part (the layout of
// std::complex<float>). Buffer contract of every backend, N the size:
//
//   forward   real     N floats in; N/2 + 1 complex bins out (N + 2 floats),
//                      bins 0 and N/2 with imaginary part exactly 0
//   forward   complex  N complex values in and out
//   inverse   real     N/2 + 1 complex bins in (the imaginary parts of bins
//                      0 and N/2 are not used); N floats out
//   inverse   complex  N complex values in and out
//   forward_packed     real only: N floats in, N floats out in the
//                      backend's packed layout (see each backend)
//   inverse_packed     real only: N floats in that layout in, N floats out
//
// The real transform's packed output of the PFFFT backend (SIMD builds) can
// also be read as split bins: see FFT::split_bin_order.
//
// Input and output must not overlap, except that the complex transforms of
// the KISS FFT backend accept the same buffer for both. All buffers are
// allocated by init(); the transforms allocate nothing. A backend that has
// not been initialised, or was given a size it cannot transform, leaves
// every buffer untouched. An object must not be used by two threads at once.
#ifndef DRAVIK_FFT_H
#define DRAVIK_FFT_H

#include <memory>
#include <vector>

struct PFFFT_Setup;
struct kiss_fft_state;
struct kiss_fftr_state;

namespace dravik {

namespace internal {
struct PffftForm;
}  // namespace internal

// The second parameter selects a build variant of the interface; 0 is the
// only one.
template <typename T, int Variant>
class FFTInterface {
 public:
  virtual ~FFTInterface() = default;

  // Prepares transforms of `size` points; is_complex 0 selects the real
  // transform. Re-initialising with another size is allowed.
  virtual void init(int size, int is_complex, int prefer_fast) = 0;
  // Non-zero when this backend transforms `size` points correctly.
  virtual int is_size_supported(int size) const = 0;
  virtual void forward(const T* input, T* output) = 0;
  virtual void inverse(const T* input, T* output) = 0;
  virtual void forward_packed(const T* input, T* output) = 0;
  virtual void inverse_packed(const T* input, T* output) = 0;
};

template <typename T>
class FFTPFFFT;

// PFFFT backend. forward() runs on the caller's arrays when both are
// 16-byte aligned and distinct, and copies through aligned buffers
// otherwise; inverse() always copies. The caller's arrays need no
// alignment. The packed layout is PFFFT's own
// internal order, meant for transforming back or convolving; the packed
// operations run in place on the caller's arrays when they are 16-byte
// aligned and through the aligned buffers otherwise.
template <>
class FFTPFFFT<float> final : public FFTInterface<float, 0> {
 public:
  FFTPFFFT() = default;
  ~FFTPFFFT() override;
  FFTPFFFT(const FFTPFFFT&) = delete;
  FFTPFFFT& operator=(const FFTPFFFT&) = delete;

  // prefer_fast is ignored.
  void init(int size, int is_complex, int prefer_fast) override;
  // 2^a 3^b 5^c with a >= 5 (which also meets the complex transform's
  // multiple of 16), within the number of passes a PFFFT setup can hold.
  // Refuses, for example, 400; accepts 1024.
  int is_size_supported(int size) const override;
  void forward(const float* input, float* output) override;
  void inverse(const float* input, float* output) override;
  void forward_packed(const float* input, float* output) override;
  void inverse_packed(const float* input, float* output) override;
  // See FFT::split_bin_order.
  bool split_bin_order(std::vector<int>& bin_of_slot) const;

 private:
  void release();
  // Number of floats in one transform's data (N real or 2N for complex).
  int data_floats() const { return is_complex_ ? 2 * size_ : size_; }
  void transform_unordered(const float* input, float* output, bool forward_direction);

  // The compiled copy of PFFFT that made setup_ (the AVX2 one where the
  // CPU runs it; equal results).
  const internal::PffftForm* form_ = nullptr;
  PFFFT_Setup* setup_ = nullptr;
  int size_ = 0;
  int is_complex_ = 0;
  // Aligned scratch of 4 N floats each.
  float* output_buffer_ = nullptr;
  float* input_copy_ = nullptr;
  float* work_ = nullptr;
};

template <typename T>
class FFTKissFFT;

// KISS FFT backend. Packed layout of the real transform:
//   [X0.re, X1.re, X1.im, X2.re, X2.im, ..., X(N/2-1).re, X(N/2-1).im, X(N/2).re]
// The real transforms need an even size; an odd one leaves the backend
// uninitialised.
template <>
class FFTKissFFT<float> final : public FFTInterface<float, 0> {
 public:
  FFTKissFFT() = default;
  ~FFTKissFFT() override;
  FFTKissFFT(const FFTKissFFT&) = delete;
  FFTKissFFT& operator=(const FFTKissFFT&) = delete;

  // prefer_fast is ignored.
  void init(int size, int is_complex, int prefer_fast) override;
  int is_size_supported(int size) const override;
  void forward(const float* input, float* output) override;
  // The caller's input is only read.
  void inverse(const float* input, float* output) override;
  void forward_packed(const float* input, float* output) override;
  void inverse_packed(const float* input, float* output) override;

 private:
  void release();
  bool ready() const;

  int size_ = 0;
  // Complex transforms use the first pair, real transforms the second.
  kiss_fft_state* complex_forward_ = nullptr;
  kiss_fft_state* complex_inverse_ = nullptr;
  kiss_fftr_state* real_forward_ = nullptr;
  kiss_fftr_state* real_inverse_ = nullptr;
  // Interleaved complex bins of the real transforms: (N/2)*2 + 2 values.
  std::vector<float> spectrum_;
  int is_complex_ = 0;
};

enum class FFTBackend { kPFFFT, kKissFFT };

template <typename T>
class FFT;

template <>
class FFT<float> final : public FFTInterface<float, 0> {
 public:
  // Both backends are created uninitialised; PFFFT is the active one.
  FFT();
  ~FFT() override;
  FFT(const FFT&) = delete;
  FFT& operator=(const FFT&) = delete;

  // Uses PFFFT when prefer_fast is non-zero and PFFFT supports the size,
  // otherwise KISS FFT, and initialises that backend.
  void init(int size, int is_complex, int prefer_fast) override;
  // Every size is handled by one of the backends.
  int is_size_supported(int size) const override;
  // Null input or output pointers do nothing.
  void forward(const float* input, float* output) override;
  void inverse(const float* input, float* output) override;
  void forward_packed(const float* input, float* output) override;
  void inverse_packed(const float* input, float* output) override;

  FFTBackend active_backend() const;

  // Real parts and imaginary parts in groups of this many bins.
  static constexpr int kSplitGroup = 4;
  // Whether the real transform's packed output (forward_packed) consists of
  // split bins, and where: group g's real parts at floats [8 g, 8 g + 4),
  // their imaginary parts at [8 g + 4, 8 g + 8), except that the slot of
  // bin 0's imaginary part (which is 0) holds bin N/2's real part. On true,
  // bin_of_slot holds N/2 entries: the bin whose parts lie in lane s % 4 of
  // group s / 4, bin 0 in slot 0. Reading the packed output this way skips
  // the reordering pass of forward(). False (bin_of_slot cleared) for the
  // complex transform, the KISS FFT backend and a PFFFT build without SIMD.
  // Allocates; call it when preparing, not per transform.
  bool split_bin_order(std::vector<int>& bin_of_slot) const;

 private:
  FFTInterface<float, 0>* active_backend_ = nullptr;
  // Declared in this order so that the KISS FFT backend goes first.
  std::unique_ptr<FFTPFFFT<float>> pffft_backend_;
  std::unique_ptr<FFTKissFFT<float>> kissfft_backend_;
};

}  // namespace dravik

#endif  // DRAVIK_FFT_H
