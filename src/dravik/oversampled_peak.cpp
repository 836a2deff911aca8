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
constexpr int kHalf = kTaps / 2;

// Largest |value| of the interpolating phases and of the samples
// themselves: kPairs mirrored pairs and, if kMiddle, the middle phase. line
// holds kHistory samples of history followed by `count` new ones. Each
// value is summed in the same order in the four-lane loop and in the tail,
// so the result does not depend on where a sample falls.
template <int kPairs, bool kMiddle>
float scan_phases(const float* line, int count, const float* lane_taps, float peak) {
  using lanes::Float4;
  const float* newest = line + OversampledPeak::kHistory;
  const float* middle_taps = lane_taps + kPairs * 2 * kHalf * 4;
  auto pair_tap = [lane_taps](int pair, int odd, int j) {
    return lane_taps + ((pair * 2 + odd) * kHalf + j) * 4;
  };
  Float4 running = Float4::broadcast(peak);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const float* x = newest + i;
    running = keep_max(running, abs(Float4::load(x)));
    std::array<Float4, kPairs> even;
    std::array<Float4, kPairs> odd;
    Float4 middle = Float4::broadcast(0.0f);
    for (int j = 0; j < kHalf; ++j) {
      const Float4 newer = Float4::load(x - j);
      const Float4 older = Float4::load(x - (kTaps - 1 - j));
      const Float4 sum = newer + older;
      const Float4 difference = newer - older;
      for (int p = 0; p < kPairs; ++p) {
        const Float4 e = Float4::load(pair_tap(p, 0, j)) * sum;
        const Float4 o = Float4::load(pair_tap(p, 1, j)) * difference;
        even[p] = j == 0 ? e : even[p] + e;
        odd[p] = j == 0 ? o : odd[p] + o;
      }
      if (kMiddle) {
        const Float4 m = Float4::load(middle_taps + j * 4) * sum;
        middle = j == 0 ? m : middle + m;
      }
    }
    for (int p = 0; p < kPairs; ++p) running = keep_max(running, abs(even[p]) + abs(odd[p]));
    if (kMiddle) running = keep_max(running, abs(middle));
  }
  float result = lanes::reduce_max(running);
  for (; i < count; ++i) {
    const float* x = newest + i;
    result = lanes::keep_max(result, std::fabs(x[0]));
    std::array<float, kPairs> even;
    std::array<float, kPairs> odd;
    float middle = 0.0f;
    for (int j = 0; j < kHalf; ++j) {
      const float newer = x[-j];
      const float older = x[-(kTaps - 1 - j)];
      const float sum = newer + older;
      const float difference = newer - older;
      for (int p = 0; p < kPairs; ++p) {
        const float e = *pair_tap(p, 0, j) * sum;
        const float o = *pair_tap(p, 1, j) * difference;
        even[p] = j == 0 ? e : even[p] + e;
        odd[p] = j == 0 ? o : odd[p] + o;
      }
      if (kMiddle) {
        const float m = middle_taps[j * 4] * sum;
        middle = j == 0 ? m : middle + m;
      }
    }
    for (int p = 0; p < kPairs; ++p) {
      result = lanes::keep_max(result, std::fabs(even[p]) + std::fabs(odd[p]));
    }
    if (kMiddle) result = lanes::keep_max(result, std::fabs(middle));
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

void OversampledPeak::process(const float* samples, int n) {
  constexpr float kLargestFinite = std::numeric_limits<float>::max();
  auto playable = [](float x) { return std::fabs(x) <= kLargestFinite ? x : 0.0f; };
  for (int done = 0; done < n;) {
    const float* input = samples + done;
    const int count = std::min(kChunk, n - done);
    // No value of this pass can beat the peak so far when the largest
    // magnitude in its window, times the filter's largest gain, does not:
    // most of a programme after its loudest moment costs this one scan. A
    // NaN is never taken as an extreme and an infinity never lets a pass
    // be skipped, so the test needs no clean copy.
    float smallest = 0.0f;
    float largest = 0.0f;
    vector_min_max(line_.data(), &smallest, &largest, static_cast<std::size_t>(kHistory));
    float window_peak = std::max(-smallest, largest);
    vector_min_max(input, &smallest, &largest, static_cast<std::size_t>(count));
    window_peak = std::max(window_peak, std::max(-smallest, largest));
    if (window_peak * gain_bound_ > peak_) {
      float* fresh = line_.data() + kHistory;
      for (int i = 0; i < count; ++i) fresh[i] = playable(input[i]);
      peak_ = scan(line_.data(), count, peak_);
      std::copy(line_.begin() + count, line_.begin() + count + kHistory, line_.begin());
    } else {
      // Only the history the next pass needs.
      const int kept = std::max(kHistory - count, 0);
      std::copy(line_.begin() + count, line_.begin() + count + kept, line_.begin());
      for (int i = kept; i < kHistory; ++i) line_[i] = playable(input[count - kHistory + i]);
    }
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
  switch (factor_) {
    case 2:
      return scan_phases<0, true>(line, count, lane_taps_.data(), peak);
    case 3:
      return scan_phases<1, false>(line, count, lane_taps_.data(), peak);
    case 4:
      return scan_phases<1, true>(line, count, lane_taps_.data(), peak);
    default:
      return scan_phases<0, false>(line, count, lane_taps_.data(), peak);
  }
}

}  // namespace dravik
