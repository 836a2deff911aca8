#include "dravik/oversampled_peak.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dravik/cpu_features.h"
#include "dravik/oversampled_peak_internal.h"
#include "dravik/simd_lanes.h"

namespace dravik {

namespace {

constexpr int kTaps = kInterpolatorTapsPerPhase;

// The interpolator is a Kaiser-windowed sinc with its cut-off at the input
// rate's Nyquist frequency, factor × 12 + 1 taps long (49 at 4×, 25 at 2×),
// at the oversampled rate. The odd length puts its centre on a tap, so one
// phase lands on the input samples and the others at exact fractions of a
// sample between them (an even length would shift every phase by half an
// output sample and under-read a quarter-rate sine that peaks midway by
// 0.17 dB). With the cut-off at Nyquist the sinc is 0 at every non-zero
// multiple of the factor, so the phase on the samples reproduces them
// exactly and needs no arithmetic. Each interpolating phase is scaled to a
// DC gain of exactly 1.
//
// Relative to the input rate fs, with beta 5: pass band flat within
// -0.005 / +0.025 dB up to 0.35 fs (15.4 kHz at 44.1 kHz), -0.3 dB at
// 0.4 fs, -2 dB at 0.45 fs, -6 dB at 0.5 fs; stop band at least 52 dB down
// from 0.65 fs on, where the images of everything in the flat pass band
// fall. At 4× a sine up to 0.35 fs reads within -0.09 / +0.04 dB of its
// amplitude whatever its phase; most of that is the oversampled grid
// missing the crest, not the filter.
constexpr double kKaiserBeta = 5.0;

// Zeroth-order modified Bessel function of the first kind, by its power
// series (it converges quickly for the small arguments of a window).
double bessel_i0(double x) {
  const double quarter_x_squared = x * x / 4.0;
  double term = 1.0;
  double sum = 1.0;
  for (int k = 1; k < 64 && term > sum * 1e-17; ++k) {
    term *= quarter_x_squared / (static_cast<double>(k) * k);
    sum += term;
  }
  return sum;
}

// The filter is symmetric, so phase factor - p is phase p reversed and the
// middle phase (even factors) is its own mirror. With the pair sums
// s_j = x[n-j] + x[n-11+j] and differences d_j = x[n-j] - x[n-11+j]
// (j < 6), a mirrored pair is E ± O with E = sum e_j s_j and O = sum o_j d_j
// (e and o the half sums and half differences of the phase's mirrored
// taps), and the larger of the pair's two magnitudes is |E| + |O|. The
// middle phase is sum m_j s_j. That is half the multiplications of the
// direct form.
constexpr int kHalf = internal::kHalfTaps;

// Copies n samples to destination, a NaN or infinite one as 0 (a converter
// cannot play it), and returns the largest magnitude copied.
float copy_playable(const float* input, float* destination, int n) {
  using lanes::Float4;
  const Float4 largest_finite = Float4::broadcast(std::numeric_limits<float>::max());
  const Float4 zero = Float4::broadcast(0.0f);
  Float4 running = zero;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const Float4 x = Float4::load(input + i);
    const Float4 magnitude = abs(x);
    // False for a NaN as for an infinity.
    const auto finite = magnitude <= largest_finite;
    select(finite, x, zero).store(destination + i);
    running = keep_max(running, select(finite, magnitude, zero));
  }
  float result = lanes::reduce_max(running);
  for (; i < n; ++i) {
    const float magnitude = std::fabs(input[i]);
    const bool finite = magnitude <= std::numeric_limits<float>::max();
    destination[i] = finite ? input[i] : 0.0f;
    result = std::max(result, finite ? magnitude : 0.0f);
  }
  return result;
}

}  // namespace

std::vector<double> design_interpolation_filter(int factor) {
  factor = std::clamp(factor, 1, kMaxOversampling);
  if (factor == 1) return {1.0};
  const int length = factor * kTaps + 1;
  const int centre = factor * kTaps / 2;
  const double pi = std::acos(-1.0);
  std::vector<double> taps(length, 0.0);
  for (int k = 0; k < length; ++k) {
    const int offset = k - centre;
    if (offset % factor == 0) {
      // The sinc's own zeros and its centre, exact rather than rounded.
      taps[k] = offset == 0 ? 1.0 : 0.0;
      continue;
    }
    const double t = static_cast<double>(offset) / factor;
    const double position = 2.0 * k / (length - 1) - 1.0;
    const double window =
        bessel_i0(kKaiserBeta * std::sqrt(1.0 - position * position)) / bessel_i0(kKaiserBeta);
    taps[k] = std::sin(pi * t) / (pi * t) * window;
  }
  for (int phase = 1; phase < factor; ++phase) {
    double dc_gain = 0.0;
    for (int k = phase; k < length; k += factor) dc_gain += taps[k];
    for (int k = phase; k < length; k += factor) taps[k] /= dc_gain;
  }
  // Exactly symmetric, whatever the rounding of the mirrored phases' sums.
  for (int k = centre + 1; k < length; ++k) taps[k] = taps[length - 1 - k];
  return taps;
}

namespace internal {

PhaseScan four_lane_phase_scan(int factor) { return phase_scan_with<lanes::Float4>(factor); }

}  // namespace internal

void OversampledPeak::prepare(int factor, ScanForm form) {
  factor_ = std::clamp(factor, 1, kMaxOversampling);
  phase_scan_ = internal::four_lane_phase_scan(factor_);
#if defined(DRAVIK_HAVE_AVX2_KERNELS)
  if (form == ScanForm::kFastest && cpu_runs_avx2_kernels()) {
    phase_scan_ = internal::avx2_phase_scan(factor_);
  }
#else
  (void)form;
#endif
  const std::vector<double> taps = design_interpolation_filter(factor_);
  // Tap j of phase p, the one that meets x[n - j].
  auto tap = [&](int phase, int j) { return taps[phase + factor_ * j]; };
  lane_taps_.fill(0.0f);
  float* next = lane_taps_.data();
  auto put = [&next](double coefficient) {
    std::fill_n(next, 4, static_cast<float>(coefficient));
    const double rounded = static_cast<double>(*next);
    next += 4;
    return std::fabs(rounded);
  };
  // The bound counts each coefficient twice: a pair sum or difference is
  // at most twice the largest input magnitude.
  double largest_gain = 1.0;
  for (int phase = 1; 2 * phase < factor_; ++phase) {
    double gain = 0.0;
    for (int j = 0; j < kHalf; ++j) {
      gain += 2.0 * put((tap(phase, j) + tap(phase, kTaps - 1 - j)) / 2.0);
    }
    for (int j = 0; j < kHalf; ++j) {
      gain += 2.0 * put((tap(phase, j) - tap(phase, kTaps - 1 - j)) / 2.0);
    }
    largest_gain = std::max(largest_gain, gain);
  }
  if (factor_ % 2 == 0) {
    double gain = 0.0;
    for (int j = 0; j < kHalf; ++j) gain += 2.0 * put(tap(factor_ / 2, j));
    largest_gain = std::max(largest_gain, gain);
  }
  // The margin covers the rounding of the sums, products and their totals.
  gain_bound_ = static_cast<float>(largest_gain * (1.0 + 1e-5));
  reset();
}

void OversampledPeak::reset() {
  line_.fill(0.0f);
  peak_ = 0.0f;
}

static_assert(OversampledPeak::kSegment >= OversampledPeak::kHistory &&
                  OversampledPeak::kChunk % OversampledPeak::kSegment == 0,
              "a segment's window must lie within it and the segment before");

void OversampledPeak::process(const float* samples, int n) {
  float* fresh = line_.data() + kHistory;
  for (int done = 0; done < n;) {
    const int count = std::min(kChunk, n - done);
    std::array<float, kChunk / kSegment> segment_peak{};
    const int segments = (count + kSegment - 1) / kSegment;
    for (int s = 0; s < segments; ++s) {
      const int begin = s * kSegment;
      segment_peak[s] = copy_playable(samples + done + begin, fresh + begin,
                                      std::min(kSegment, count - begin));
    }
    // No value of a segment can beat the peak so far when the largest
    // magnitude in its window (the segment and the kHistory samples
    // before it, all within the previous segment), times the filter's
    // largest gain, does not: most of a programme after its loudest moment
    // costs this one test. Consecutive segments that may beat it are
    // interpolated in one scan.
    float before = 0.0f;
    for (int i = 0; i < kHistory; ++i) before = std::max(before, std::fabs(line_[i]));
    for (int s = 0; s < segments;) {
      if (std::max(before, segment_peak[s]) * gain_bound_ <= peak_) {
        before = segment_peak[s++];
        continue;
      }
      const int first = s;
      for (; s < segments && std::max(before, segment_peak[s]) * gain_bound_ > peak_; ++s) {
        before = segment_peak[s];
      }
      const int end = std::min(s * kSegment, count);
      peak_ = scan(line_.data() + first * kSegment, end - first * kSegment, peak_);
    }
    std::copy(line_.begin() + count, line_.begin() + count + kHistory, line_.begin());
    done += count;
  }
}

float OversampledPeak::peak() const {
  // The values still waiting for the samples after the newest, as silence.
  std::array<float, 2 * kHistory> tail{};
  std::copy_n(line_.begin(), kHistory, tail.begin());
  return scan(tail.data(), kHistory, peak_);
}

float OversampledPeak::scan(const float* line, int count, float peak) const {
  // Before any prepare, the four-lane scan of the default factor.
  const internal::PhaseScan scan =
      phase_scan_ != nullptr ? phase_scan_ : internal::four_lane_phase_scan(factor_);
  return scan(line, count, lane_taps_.data(), peak);
}

}  // namespace dravik
