/*
 * Checks the FFT wrapper and its PFFFT and KISS FFT backends against a direct double-precision
 * DFT, against each other and, for packed spectra, against the ordered bins. Helpers at the top
 * supply the reference spectrum, an error bound, the spectrum buffer length, and a table of sizes
 * that the first two tests share. Tests of results initialise an object for a size, transform
 * seeded noise or constant data, then compare; others cover unsupported sizes, calls before init
 * and null pointers, which must leave buffers as they were. Transforms are unscaled in both
 * directions, so a forward followed by an inverse gives N times the input.
 */
#include "dravik/fft.h"

#include <gtest/gtest.h>
#include <pffft.h>

#include <cmath>
#include <algorithm>
#include <complex>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dravik/fft_internal.h"
#include "support/signals.h"


namespace dravik {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Direct DFT in double precision of N real or N interleaved complex values;
// returns interleaved bins (all N, even for real input).
std::vector<double> direct_dft(const std::vector<float>& data, int n, bool is_complex,
                               int sign) {
  std::vector<double> out(2 * n);
  for (int k = 0; k < n; ++k) {
    std::complex<double> sum = 0;
    for (int t = 0; t < n; ++t) {
      const std::complex<double> x =
          is_complex ? std::complex<double>(data[2 * t], data[2 * t + 1]) : data[t];
      // k * t reduced modulo n keeps the angle small and exact.
      const long long turns = (static_cast<long long>(k) * t) % n;
      // A sign of -1 gives the forward kernel and +1 the inverse. Neither divides by n, which is
      // the scaling the tests expect of both backends.
      const double angle = sign * 2.0 * kPi * static_cast<double>(turns) / n;
      sum += x * std::complex<double>(std::cos(angle), std::sin(angle));
    }
    out[2 * k] = sum.real();
    out[2 * k + 1] = sum.imag();
  }
  return out;
}

// Rounding of a float transform grows with the size; inputs are in [-1, 1].
double tolerance(int n) { return 2e-6 * n; }

// A real transform of even size n yields n / 2 + 1 bins of two floats, bin N/2 included: n = 32
// gives 17 bins in 34 floats. A complex one yields n bins, here 64 floats.
std::size_t spectrum_floats(int n, bool is_complex) {
  return is_complex ? 2 * static_cast<std::size_t>(n) : static_cast<std::size_t>(n) + 2;
}

// Pairs the prefer_fast argument with the backend it must select, so a test can tell when init
// fell back to the other one.
struct Backend {
  const char* name;
  int prefer_fast;
  FFTBackend expected;
};
const Backend kPffft = {"PFFFT", 1, FFTBackend::kPFFFT};
const Backend kKiss = {"KISS FFT", 0, FFTBackend::kKissFFT};

struct Case {
  Backend backend;
  int n;
  bool is_complex;
};

std::string label(const Case& c) {
  return std::string(c.backend.name) + (c.is_complex ? " complex " : " real ") +
         std::to_string(c.n);
}

// Each size must be one its backend takes. The odd size 7 appears only as complex, because KISS
// FFT does no real transform of odd size.
const Case kCases[] = {
    {kPffft, 32, false},   {kPffft, 96, false},  {kPffft, 160, false}, {kPffft, 1024, false},
    {kPffft, 32, true},    {kPffft, 480, true},  {kPffft, 1024, true}, {kKiss, 2, false},
    {kKiss, 30, false},    {kKiss, 400, false},  {kKiss, 1024, false}, {kKiss, 7, true},
    {kKiss, 400, true},    {kKiss, 1024, true},
};

TEST(DravikFFT, ForwardMatchesDirectDft) {
  for (const Case& c : kCases) {
    FFT<float> fft;
    fft.init(c.n, c.is_complex, c.backend.prefer_fast);
    // Without this check a fallback would go unnoticed, and the comparison below would measure the
    // wrong backend.
    ASSERT_EQ(fft.active_backend(), c.backend.expected) << label(c);
    // Offset by one float: the caller's arrays need no alignment.
    std::vector<float> input = aml_test::random_floats(2 * c.n + 1, static_cast<unsigned>(c.n));
    // The extra float in front keeps its -99 unless the transform writes before its output
    // pointer.
    std::vector<float> output(spectrum_floats(c.n, c.is_complex) + 1, -99.0f);
    fft.forward(input.data() + 1, output.data() + 1);

    // Dropping the first float lines x up with what forward() was given. It holds 2 * n floats for
    // either kind; for real input direct_dft reads just the first n.
    const std::vector<float> x(input.begin() + 1, input.end());
    const std::vector<double> want = direct_dft(x, c.n, c.is_complex, -1);
    // For real input the reference still has all n bins, so the comparison stops after bin N/2,
    // where the real spectrum ends.
    const std::size_t bins = c.is_complex ? c.n : c.n / 2 + 1;
    for (std::size_t i = 0; i < 2 * bins; ++i) {
      ASSERT_NEAR(output[1 + i], want[i], tolerance(c.n)) << label(c) << " float " << i;
    }
    EXPECT_EQ(output[0], -99.0f) << label(c) << ": nothing written before the output";
    if (!c.is_complex) {
      // These two must be exactly zero, not merely within tolerance. For n = 32 they are floats 1
      // and 33 of the spectrum, each shifted by the guard float.
      EXPECT_EQ(output[1 + 1], 0.0f) << label(c) << ": imaginary part of bin 0";
      EXPECT_EQ(output[1 + c.n + 1], 0.0f) << label(c) << ": imaginary part of bin N/2";
    }
  }
}

TEST(DravikFFT, InverseMatchesDirectDftAndUndoesForwardTimesN) {
  for (const Case& c : kCases) {
    FFT<float> fft;
    fft.init(c.n, c.is_complex, c.backend.prefer_fast);
    const std::vector<float> x = aml_test::random_floats(c.is_complex ? 2 * c.n : c.n, 77);
    std::vector<float> spectrum(spectrum_floats(c.n, c.is_complex));
    std::vector<float> back(x.size() + 1, -99.0f);
    fft.forward(x.data(), spectrum.data());
    const std::vector<float> spectrum_before = spectrum;
    fft.inverse(spectrum.data(), back.data() + 1);
    EXPECT_EQ(spectrum, spectrum_before) << label(c) << ": input of inverse is only read";
    for (std::size_t i = 0; i < x.size(); ++i) {
      // With n = 1024 a sample of 0.5 must come back as 512, give or take 0.002048.
      ASSERT_NEAR(back[1 + i], c.n * x[i], tolerance(c.n)) << label(c) << " float " << i;
    }
    EXPECT_EQ(back[0], -99.0f) << label(c);

    if (c.is_complex) {
      // The inverse kernel has the opposite sign: check it on its own.
      fft.inverse(x.data(), back.data());
      const std::vector<double> want = direct_dft(x, c.n, true, +1);
      for (std::size_t i = 0; i < x.size(); ++i) {
        ASSERT_NEAR(back[i], want[i], tolerance(c.n)) << label(c) << " inverse float " << i;
      }
    }
  }
}

// The real inverse reads only the real parts of bins 0 and N/2.
TEST(DravikFFT, RealInverseIgnoresImaginaryPartsOfBinsZeroAndHalf) {
  for (const Backend& backend : {kPffft, kKiss}) {
    FFT<float> fft;
    fft.init(64, 0, backend.prefer_fast);
    const std::vector<float> x = aml_test::random_floats(64, 3);
    std::vector<float> spectrum(66);
    fft.forward(x.data(), spectrum.data());
    std::vector<float> clean(64), dirty(64);
    fft.inverse(spectrum.data(), clean.data());
    // In a 64-point real spectrum, floats 1 and 65 are the imaginary parts of bins 0 and 32. Both
    // calls run the same backend on otherwise equal input, so the results can be compared exactly.
    spectrum[1] = 5.0f;
    spectrum[65] = -3.0f;
    fft.inverse(spectrum.data(), dirty.data());
    EXPECT_EQ(clean, dirty) << backend.name;
  }
}

TEST(DravikFFT, ConstantInputConcentratesInBinZero) {
  for (const Backend& backend : {kPffft, kKiss}) {
    FFT<float> fft;
    fft.init(1024, 0, backend.prefer_fast);
    const std::vector<float> ones(1024, 1.0f);
    // Starting from -1 makes a bin that forward() failed to write show up as an error, which a
    // zero-filled buffer would hide.
    std::vector<float> bins(1026, -1.0f);
    fft.forward(ones.data(), bins.data());
    EXPECT_EQ(bins[0], 1024.0f) << backend.name;
    EXPECT_EQ(bins[1], 0.0f) << backend.name;
    for (std::size_t i = 2; i < bins.size(); ++i) {
      ASSERT_NEAR(bins[i], 0.0f, 1e-4) << backend.name << " float " << i;
    }
  }
}

TEST(DravikFFT, BothBackendsAgreeOnEverySizePffftAccepts) {
  FFTPFFFT<float> pffft;
  int accepted = 0;
  for (int n = 1; n <= 4096; ++n) {
    if (!pffft.is_size_supported(n)) continue;
    ++accepted;
    for (int is_complex : {0, 1}) {
      FFT<float> fast, general;
      fast.init(n, is_complex, 1);
      general.init(n, is_complex, 0);
      ASSERT_EQ(fast.active_backend(), FFTBackend::kPFFFT) << n;
      // The 2 * n floats are enough for complex input; the real transforms read the first n of
      // them.
      const std::vector<float> x = aml_test::random_floats(2 * n, static_cast<unsigned>(n));
      // b takes its length from a, which is declared first in the same statement and must stay
      // first.
      std::vector<float> a(spectrum_floats(n, is_complex)), b(a.size());
      fast.forward(x.data(), a.data());
      general.forward(x.data(), b.data());
      for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_NEAR(a[i], b[i], tolerance(n)) << "size " << n << " complex " << is_complex
                                              << " float " << i;
      }
    }
  }
  // If is_size_supported refused every size, the loop would compare nothing and still pass; this
  // count prevents that.
  EXPECT_GT(accepted, 20);
}

TEST(DravikFFT, PffftSizeTest) {
  struct SizeCase {
    int n;
    int supported;
  };
  // The accepted sizes are multiples of 32 with no prime factor above 5, such as 480 = 32 * 3 * 5.
  // Among the refused, 400 = 16 * 25 lacks a factor of two, 224 = 32 * 7 and 352 = 32 * 11 bring
  // in other primes, and 1 << 25 shows that there is also an upper limit.
  const SizeCase cases[] = {
      {1024, 1},  {32, 1},       {96, 1},    {160, 1},  {480, 1},   {7680, 1},   {1 << 20, 1},
      {400, 0},   {16, 0},       {48, 0},    {0, 0},    {-1024, 0}, {224, 0},    {1000, 0},
      {352, 0},   {1 << 25, 0},  {1023, 0},
  };
  FFTPFFFT<float> pffft;
  for (const SizeCase& c : cases) {
    EXPECT_EQ(pffft.is_size_supported(c.n), c.supported) << c.n;
  }
  FFT<float> fft;
  // The wrapper must accept the lengths PFFFT refuses. It answers the same for 0 and -5, so a
  // nonzero result does not show that n is a positive length.
  for (int n : {400, 1023, -5, 0}) EXPECT_NE(fft.is_size_supported(n), 0) << n;
}

TEST(DravikFFT, BackendChoice) {
  struct ChoiceCase {
    int n;
    int prefer_fast;
    FFTBackend backend;
  };
  // prefer_fast is only a preference: 400 goes to KISS FFT with either value. The order of the
  // rows makes the one object below change backend and then size.
  const ChoiceCase cases[] = {
      {1024, 1, FFTBackend::kPFFFT}, {1024, 0, FFTBackend::kKissFFT},
      {400, 1, FFTBackend::kKissFFT}, {400, 0, FFTBackend::kKissFFT},
  };
  FFT<float> fft;
  EXPECT_EQ(fft.active_backend(), FFTBackend::kPFFFT) << "before init";
  for (const ChoiceCase& c : cases) {
    fft.init(c.n, 0, c.prefer_fast);  // re-initialising the same object
    EXPECT_EQ(fft.active_backend(), c.backend) << c.n << " prefer_fast " << c.prefer_fast;
    const std::vector<float> ones(c.n, 1.0f);
    std::vector<float> bins(c.n + 2);
    fft.forward(ones.data(), bins.data());
    // Bin 0 of n ones is their sum, n. This shows that the re-initialised object transforms at its
    // new size, beyond just reporting the right backend.
    EXPECT_NEAR(bins[0], c.n, 1e-3) << c.n << " prefer_fast " << c.prefer_fast;
  }
}

TEST(DravikFFT, NullPointersLeaveEveryBufferUntouched) {
  FFT<float> fft;
  fft.init(1024, 0, 1);
  // The different fill values let a stray copy from one buffer to the other show. 1026 floats hold
  // the full spectrum of 1024 real samples, so each buffer is long enough for either role.
  std::vector<float> in(1026, 0.5f), out(1026, 0.25f);
  fft.forward(nullptr, out.data());
  fft.forward(in.data(), nullptr);
  fft.inverse(in.data(), nullptr);
  fft.inverse(nullptr, out.data());
  fft.forward_packed(nullptr, out.data());
  fft.forward_packed(in.data(), nullptr);
  fft.inverse_packed(nullptr, out.data());
  fft.inverse_packed(in.data(), nullptr);
  EXPECT_EQ(in, std::vector<float>(1026, 0.5f));
  EXPECT_EQ(out, std::vector<float>(1026, 0.25f));
}

TEST(DravikFFT, BackendsLeaveBuffersUntouchedWhenNotSetUp) {
  struct SetupCase {
    const char* name;
    bool pffft;
    int n;  // 0: no init at all
  };
  const SetupCase cases[] = {{"PFFFT before init", true, 0},
                             {"PFFFT given 400", true, 400},
                             {"KISS FFT before init", false, 0},
                             {"KISS FFT real of odd size", false, 31}};
  for (const SetupCase& c : cases) {
    FFTPFFFT<float> pffft;
    FFTKissFFT<float> kiss;
    // The two backends are unrelated types to the conditional operator, so one side is cast to the
    // shared interface and the other converts to it.
    FFTInterface<float, 0>& backend = c.pffft ? static_cast<FFTInterface<float, 0>&>(pffft) : kiss;
    // An init with a size the backend cannot take must leave it as inert as one that was never
    // initialised.
    if (c.n != 0) backend.init(c.n, 0, 1);
    std::vector<float> in(1024, 0.5f), out(1024, 0.25f);
    backend.forward(in.data(), out.data());
    backend.inverse(in.data(), out.data());
    backend.forward_packed(in.data(), out.data());
    backend.inverse_packed(in.data(), out.data());
    EXPECT_EQ(out, std::vector<float>(1024, 0.25f)) << c.name;
  }
}

TEST(DravikFFT, KissPackedLayoutHoldsTheBinsInOrder) {
  FFTKissFFT<float> kiss;
  kiss.init(16, 0, 1);
  const std::vector<float> x = aml_test::random_floats(16, 11);
  std::vector<float> bins(18), packed(16);
  kiss.forward(x.data(), bins.data());
  kiss.forward_packed(x.data(), packed.data());
  // The n real samples pack into n floats: the real part of bin 0, then bins 1 to N/2 - 1
  // interleaved, then the real part of bin N/2. For 16 samples that is 1 + 14 + 1 floats; the two
  // imaginary parts left out are zero.
  std::vector<float> want = {bins[0]};
  want.insert(want.end(), bins.begin() + 2, bins.begin() + 16);
  want.push_back(bins[16]);
  EXPECT_EQ(packed, want);
}

// Each compiled copy of PFFFT this CPU runs (the baseline one, and the AVX2
// build of the same source where there is one) gives the same bits in every
// operation the backend uses.
TEST(DravikFFT, EveryPffftFormGivesTheSameBits) {
  using internal::PffftForm;
  const std::vector<PffftForm> forms = internal::available_pffft_forms();
  // The list of forms must end with the fastest one.
  EXPECT_STREQ(internal::fastest_pffft_form().name, forms.back().name);
  struct Shape {
    int n;
    pffft_transform_t transform;
  };
  for (const Shape shape : {Shape{32, PFFFT_REAL}, Shape{96, PFFFT_REAL}, Shape{1024, PFFFT_REAL},
                            Shape{32, PFFFT_COMPLEX}, Shape{480, PFFFT_COMPLEX},
                            Shape{1024, PFFFT_COMPLEX}}) {
    const std::size_t floats = static_cast<std::size_t>(shape.n) *
                               (shape.transform == PFFFT_COMPLEX ? 2 : 1);
    const std::vector<float> x = aml_test::random_floats(floats, 23);
    std::vector<std::vector<float>> first;
    for (const PffftForm& form : forms) {
      PFFFT_Setup* setup = form.new_setup(shape.n, shape.transform);
      ASSERT_NE(setup, nullptr) << form.name << " " << shape.n;
      // PFFFT's SIMD code needs aligned buffers, which a std::vector does not promise, so its own
      // allocator is used and the results are copied out.
      float* in = static_cast<float*>(pffft_aligned_malloc(floats * sizeof(float)));
      float* out = static_cast<float*>(pffft_aligned_malloc(floats * sizeof(float)));
      float* work = static_cast<float*>(pffft_aligned_malloc(floats * sizeof(float)));
      std::vector<std::vector<float>> results;
      // Each operation writes to the same out buffer, so its result must be saved before the next
      // one runs.
      const auto keep = [&] { results.emplace_back(out, out + floats); };
      for (const pffft_direction_t direction : {PFFFT_FORWARD, PFFFT_BACKWARD}) {
        std::copy(x.begin(), x.end(), in);
        form.transform_ordered(setup, in, out, work, direction);
        keep();
        form.transform(setup, in, out, work, direction);
        keep();
        // This reorders the raw samples, not the transform's result. It only moves values, so it
        // can be compared between forms on any data.
        form.zreorder(setup, in, out, direction);
        keep();
      }
      // The setup goes back to the same form that created it.
      form.destroy_setup(setup);
      pffft_aligned_free(in);
      pffft_aligned_free(out);
      pffft_aligned_free(work);
      // The first form's six results become the reference: operations 0 to 2 are forward and 3 to
      // 5 backward, in the order of the calls above.
      if (first.empty()) {
        first = results;
        continue;
      }
      for (std::size_t r = 0; r < results.size(); ++r) {
        // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 would count as
        // different.
        EXPECT_EQ(0, std::memcmp(results[r].data(), first[r].data(), floats * sizeof(float)))
            << form.name << " n=" << shape.n << " operation " << r;
      }
    }
  }
}

// Read through split_bin_order, the packed output holds forward()'s bins
// bit for bit; the layouts it cannot describe are refused.
TEST(DravikFFT, SplitBinOrderReadsThePackedOutputAsTheOrderedBins) {
  constexpr int kGroup = FFT<float>::kSplitGroup;
  for (const int n : {32, 96, 1024}) {
    FFT<float> fft;
    fft.init(n, 0, 1);
    // The dummy entry makes it visible that a refusal empties the vector.
    std::vector<int> bin_of_slot = {7};
    if (!fft.split_bin_order(bin_of_slot)) {
      // Only a PFFFT build without SIMD has no split layout.
      EXPECT_EQ(pffft_simd_size(), 1) << n;
      EXPECT_TRUE(bin_of_slot.empty()) << n;
      continue;
    }
    ASSERT_EQ(bin_of_slot.size(), static_cast<std::size_t>(n / 2)) << n;
    const std::vector<float> x = aml_test::random_floats(static_cast<std::size_t>(n), 17);
    std::vector<float> bins(static_cast<std::size_t>(n) + 2), packed(static_cast<std::size_t>(n));
    fft.forward(x.data(), bins.data());
    fft.forward_packed(x.data(), packed.data());
    // The value 99 stays in any bin that no slot maps to, so a gap in the order fails the final
    // comparison.
    std::vector<float> read(bins.size(), 99.0f);
    for (int slot = 0; slot < n / 2; ++slot) {
      // Slots come in groups of kGroup real parts followed by their kGroup imaginary parts. With a
      // group of 4, for example, slot 5 has its real part at 2 * 4 * 1 + 1 = 9 and its imaginary
      // part at 13.
      const int re = 2 * kGroup * (slot / kGroup) + slot % kGroup;
      const int bin = bin_of_slot[slot];
      read[2 * bin] = packed[re];
      // Bin 0 has no imaginary part to store, so its place in the packed output holds something
      // else and must not be read as one.
      read[2 * bin + 1] = bin == 0 ? 0.0f : packed[re + kGroup];
    }
    // That place, the first float after the first group of real parts, carries the real part of
    // bin N/2, which is why n / 2 slots suffice for n / 2 + 1 bins.
    read[n] = packed[kGroup];
    read[n + 1] = 0.0f;
    EXPECT_EQ(0, std::memcmp(read.data(), bins.data(), bins.size() * sizeof(float))) << n;
  }
  FFT<float> complex_fft, kiss;
  complex_fft.init(64, 1, 1);
  kiss.init(64, 0, 0);
  std::vector<int> bin_of_slot = {7};
  EXPECT_FALSE(complex_fft.split_bin_order(bin_of_slot));
  EXPECT_TRUE(bin_of_slot.empty());
  EXPECT_FALSE(kiss.split_bin_order(bin_of_slot));
}

TEST(DravikFFT, PackedRoundTripReturnsNTimesTheInput) {
  // Offset 0 is 16-byte aligned and runs PFFFT in place; offset 1 takes the
  // copying path.
  struct alignas(16) Buffers {
    // 1028 floats leave room for the offset, and as a multiple of 4 they keep the start of each
    // following array 16-byte aligned too.
    float x[1028], packed[1028], back[1028];
  };
  for (const Backend& backend : {kPffft, kKiss}) {
    for (std::size_t offset : {0u, 1u}) {
      FFT<float> fft;
      fft.init(1024, 0, backend.prefer_fast);
      auto buffers = std::make_unique<Buffers>();
      const std::vector<float> x = aml_test::random_floats(1024, 13);
      std::copy(x.begin(), x.end(), buffers->x + offset);
      // All pointers shift by the same offset, so input and output are either all aligned or all
      // misaligned.
      fft.forward_packed(buffers->x + offset, buffers->packed + offset);
      fft.inverse_packed(buffers->packed + offset, buffers->back + offset);
      for (std::size_t i = 0; i < 1024; ++i) {
        ASSERT_NEAR(buffers->back[offset + i], 1024.0f * x[i], tolerance(1024))
            << backend.name << " offset " << offset << " float " << i;
      }
    }
  }
}

}  // namespace
}  // namespace dravik
