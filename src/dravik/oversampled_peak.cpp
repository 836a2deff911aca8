#include "dravik/oversampled_peak.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dravik/simd_lanes.h"
#include "dravik/vector_kernels.h"

namespace dravik {

namespace {

constexpr int kTaps = kInterpolatorTapsPerPhase;

// The interpolator is a Kaiser-windowed sinc with its cut-off at the input
// rate's Nyquist frequency, factor × 12 + 1 taps long (49 at 4×, 25 at 2×),
// at the oversampled rate. The odd length puts its centre on a tap, so one
// phase lands on the input samples and the others at exact fractions of a
// sample between them (an even length would shift every phase by half an
// output sample and under-read a quarter-rate sine that peaks midway by
// 0.17 dB). With the cut-off at Nyquist the sinc is 0 at every other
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

// Largest |value| of every interpolating phase and of the samples
// themselves, kPhases interpolating phases. line holds kHistory samples of
// history followed by `count` new ones. Each value is summed in the same
// order in the four-lane loop and in the tail, so the result does not
// depend on where a sample falls.
template <int kPhases>
float scan_phases(const float* line, int count, const float* lane_taps, float peak) {
  using lanes::Float4;
  const float* newest = line + OversampledPeak::kHistory;
  Float4 running = Float4::broadcast(peak);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const float* x = newest + i;
    const Float4 sample = Float4::load(x);
    running = keep_max(running, abs(sample));
    std::array<Float4, kPhases> sum;
    for (int p = 0; p < kPhases; ++p) sum[p] = Float4::load(lane_taps + p * kTaps * 4) * sample;
    for (int j = 1; j < kTaps; ++j) {
      const Float4 older = Float4::load(x - j);
      for (int p = 0; p < kPhases; ++p) {
        sum[p] = sum[p] + Float4::load(lane_taps + (p * kTaps + j) * 4) * older;
      }
    }
    for (int p = 0; p < kPhases; ++p) running = keep_max(running, abs(sum[p]));
  }
  float result = lanes::reduce_max(running);
  for (; i < count; ++i) {
    const float* x = newest + i;
    result = lanes::keep_max(result, std::fabs(x[0]));
    for (int p = 0; p < kPhases; ++p) {
      const float* taps = lane_taps + p * kTaps * 4;
      float sum = taps[0] * x[0];
      for (int j = 1; j < kTaps; ++j) sum = sum + taps[j * 4] * x[-j];
      result = lanes::keep_max(result, std::fabs(sum));
    }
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

void OversampledPeak::prepare(int factor) {
  factor_ = std::clamp(factor, 1, kMaxOversampling);
  const std::vector<double> taps = design_interpolation_filter(factor_);
  lane_taps_.fill(0.0f);
  double largest_gain = 1.0;
  for (int phase = 1; phase < factor_; ++phase) {
    double gain = 0.0;
    for (int j = 0; j < kTaps; ++j) {
      const float tap = static_cast<float>(taps[phase + factor_ * j]);
      gain += std::fabs(static_cast<double>(tap));
      std::fill_n(lane_taps_.data() + ((phase - 1) * kTaps + j) * 4, 4, tap);
    }
    largest_gain = std::max(largest_gain, gain);
  }
  // The margin covers the rounding of twelve float products and their sum.
  gain_bound_ = static_cast<float>(largest_gain * (1.0 + 1e-5));
  reset();
}

void OversampledPeak::reset() {
  line_.fill(0.0f);
  peak_ = 0.0f;
}

void OversampledPeak::process(const float* samples, int n) {
  constexpr float kLargestFinite = std::numeric_limits<float>::max();
  for (int done = 0; done < n;) {
    const int count = std::min(kChunk, n - done);
    float* fresh = line_.data() + kHistory;
    for (int i = 0; i < count; ++i) {
      const float x = samples[done + i];
      fresh[i] = std::fabs(x) <= kLargestFinite ? x : 0.0f;
    }
    // No value of this pass can beat the peak so far when the largest
    // magnitude in its window, times the filter's largest gain, does not:
    // most of a programme after its loudest moment costs one scan.
    float smallest = 0.0f;
    float largest = 0.0f;
    vector_min_max(line_.data(), &smallest, &largest, static_cast<std::size_t>(kHistory + count));
    const float window_peak = std::max(-smallest, largest);
    if (window_peak * gain_bound_ > peak_) peak_ = scan(line_.data(), count, peak_);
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
  switch (factor_ - 1) {
    case 1:
      return scan_phases<1>(line, count, lane_taps_.data(), peak);
    case 2:
      return scan_phases<2>(line, count, lane_taps_.data(), peak);
    case 3:
      return scan_phases<3>(line, count, lane_taps_.data(), peak);
    default:
      return scan_phases<0>(line, count, lane_taps_.data(), peak);
  }
}

}  // namespace dravik
