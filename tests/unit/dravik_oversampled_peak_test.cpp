// The interpolation filter and the oversampled peak of one channel.
#include "dravik/oversampled_peak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "support/signals.h"

namespace {

using dravik::OversampledPeak;
using dravik::design_interpolation_filter;
using dravik::kInterpolatorTapsPerPhase;

constexpr double kPi = 3.14159265358979323846;

double to_db(double linear) { return 20.0 * std::log10(linear); }

float peak_of(const std::vector<float>& samples, int factor, int block = 4096) {
  OversampledPeak meter;
  meter.prepare(factor);
  for (std::size_t start = 0; start < samples.size(); start += block) {
    const int count = static_cast<int>(std::min<std::size_t>(block, samples.size() - start));
    meter.process(samples.data() + start, count);
  }
  return meter.peak();
}

// The oversampled signal computed directly in double precision from the
// filter, the stream padded with silence on both sides.
double reference_peak(const std::vector<float>& samples, int factor) {
  const std::vector<double> taps = design_interpolation_filter(factor);
  const int length = static_cast<int>(taps.size());
  const long n = static_cast<long>(samples.size());
  double peak = 0.0;
  // Output m of the filter at the oversampled rate sits at input time
  // (m - centre) / factor.
  for (long m = 0; m < (n + length) * factor; ++m) {
    double sum = 0.0;
    for (int k = 0; k < length; ++k) {
      const long up = m - k;
      if (up < 0 || up % factor != 0 || up / factor >= n) continue;
      sum += taps[k] * samples[up / factor];
    }
    peak = std::max(peak, std::fabs(sum));
  }
  return peak;
}

// A sine at a quarter of the rate whose peaks fall midway between samples
// (45°), faded in and out over `fade` samples.
std::vector<float> quarter_rate_sine(double amplitude, int length, int fade) {
  std::vector<float> samples(length);
  for (int i = 0; i < length; ++i) {
    const double edge = std::min({1.0, static_cast<double>(i) / fade,
                                  static_cast<double>(length - 1 - i) / fade});
    const double envelope = 0.5 - 0.5 * std::cos(kPi * edge);
    samples[i] = static_cast<float>(amplitude * envelope * std::sin(kPi / 2.0 * i + kPi / 4.0));
  }
  return samples;
}

TEST(InterpolationFilter, OddSymmetricWithOnePhaseOnTheSamplesAndUnitDcGain) {
  for (int factor : {2, 3, 4}) {
    SCOPED_TRACE(factor);
    const std::vector<double> taps = design_interpolation_filter(factor);
    ASSERT_EQ(taps.size(), static_cast<std::size_t>(factor * kInterpolatorTapsPerPhase + 1));
    const int centre = factor * kInterpolatorTapsPerPhase / 2;
    for (std::size_t k = 0; k < taps.size(); ++k) {
      EXPECT_DOUBLE_EQ(taps[k], taps[taps.size() - 1 - k]) << "tap " << k;
      const int offset = static_cast<int>(k) - centre;
      if (offset % factor == 0) {
        EXPECT_EQ(taps[k], offset == 0 ? 1.0 : 0.0) << "tap " << k;
      } else {
        EXPECT_LT(std::fabs(taps[k]), 1.0) << "tap " << k;
      }
    }
    for (int phase = 1; phase < factor; ++phase) {
      double dc_gain = 0.0;
      for (std::size_t k = phase; k < taps.size(); k += factor) dc_gain += taps[k];
      EXPECT_NEAR(dc_gain, 1.0, 1e-12) << "phase " << phase;
    }
  }
  EXPECT_EQ(design_interpolation_filter(1), std::vector<double>{1.0});
}

TEST(OversampledPeak, ASingleFullScaleSampleReadsFullScale) {
  // The impulse response: the phase on the samples gives the sample itself,
  // every other tap is smaller.
  for (int factor : {1, 2, 4}) {
    for (float sample : {1.0f, -1.0f}) {
      std::vector<float> samples(300, 0.0f);
      samples[150] = sample;
      EXPECT_EQ(peak_of(samples, factor), 1.0f) << "factor " << factor << ", " << sample;
    }
  }
}

TEST(OversampledPeak, QuarterRateSineBetweenSamplesReadsItsAmplitude) {
  const std::vector<float> samples = quarter_rate_sine(0.5, 4800, 480);
  float sample_peak = 0.0f;
  for (float s : samples) sample_peak = std::max(sample_peak, std::fabs(s));
  EXPECT_NEAR(to_db(sample_peak), to_db(0.5) - 3.01, 0.01);
  for (int factor : {2, 4}) {
    EXPECT_NEAR(to_db(peak_of(samples, factor)), to_db(0.5), 0.1) << "factor " << factor;
  }
}

TEST(OversampledPeak, BandLimitedSquareReadsItsOvershoot) {
  // A full-scale square wave of 16 samples per period, odd harmonics up to
  // a third of the rate: the continuous waveform overshoots full scale
  // (Gibbs), which the oversampled peak must find.
  constexpr int kPeriod = 16;
  constexpr int kLength = 3200;
  auto square = [](double t) {
    double value = 0.0;
    for (int k = 1; k / static_cast<double>(kPeriod) < 1.0 / 3.0; k += 2) {
      value += 4.0 / (kPi * k) * std::sin(2.0 * kPi * k * t / kPeriod);
    }
    return value;
  };
  std::vector<float> samples(kLength);
  double continuous_peak = 0.0;
  for (int i = 0; i < kLength; ++i) {
    const double fade = std::min(1.0, std::min(i, kLength - 1 - i) / 320.0);
    samples[i] = static_cast<float>(fade * square(i));
  }
  for (int i = 0; i < 64 * kPeriod; ++i) {
    continuous_peak = std::max(continuous_peak, std::fabs(square(i / 64.0)));
  }
  ASSERT_GT(continuous_peak, 1.05);
  EXPECT_NEAR(to_db(peak_of(samples, 4)), to_db(continuous_peak), 0.1);
}

TEST(OversampledPeak, EqualsTheDirectConvolutionWhateverTheBlocks) {
  // Noise ending abruptly at full scale: the values between the last
  // samples and the silence after them count too.
  std::vector<float> samples = aml_test::random_floats(1000, 7, 0.9f);
  samples.back() = 1.0f;
  for (int factor : {1, 2, 3, 4}) {
    const double expected = reference_peak(samples, factor);
    for (int block : {1, 3, 4, 63, 64, 65, 1000}) {
      EXPECT_NEAR(peak_of(samples, factor, block), expected, 1e-6 * expected)
          << "factor " << factor << ", blocks of " << block;
      EXPECT_EQ(peak_of(samples, factor, block), peak_of(samples, factor))
          << "factor " << factor << ", blocks of " << block;
    }
  }
}

TEST(OversampledPeak, QuietPassagesAfterThePeakLeaveItAsTheFullComputationDoes) {
  // Loud noise, then a long quiet stretch with one rising transient: the
  // stretches that cannot beat the peak are skipped, and the result is
  // still the direct computation's. The transient moves over 32 places, so
  // that its largest interpolated value falls, for some of them, among
  // the quiet samples after the stretch that holds the transient.
  std::vector<float> loud_then_quiet = aml_test::random_floats(3000, 11, 0.8f);
  const std::vector<float> quiet = aml_test::random_floats(3000, 12, 0.3f);
  loud_then_quiet.insert(loud_then_quiet.end(), quiet.begin(), quiet.end());
  for (int position = 4500; position < 4532; ++position) {
    std::vector<float> samples = loud_then_quiet;
    samples[position] = 0.79f;
    samples[position + 1] = 0.79f;
    const double expected = reference_peak(samples, 4);
    for (int block : {1, 5, 100, 4096}) {
      EXPECT_NEAR(peak_of(samples, 4, block), expected, 1e-6 * expected)
          << "transient at " << position << ", blocks of " << block;
    }
  }
}

TEST(OversampledPeak, NonFiniteSamplesCountAsSilence) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> clean = quarter_rate_sine(0.5, 2000, 200);
  std::vector<float> hostile = clean;
  const struct {
    int position;
    float value;
  } kHostile[] = {{10, nan}, {500, inf}, {1001, -inf}, {1999, -nan}};
  for (const auto& sample : kHostile) {
    clean[sample.position] = 0.0f;
    hostile[sample.position] = sample.value;
  }
  for (int factor : {1, 4}) {
    const float peak = peak_of(hostile, factor, 128);
    EXPECT_TRUE(std::isfinite(peak));
    EXPECT_EQ(peak, peak_of(clean, factor, 128)) << "factor " << factor;
  }
}

TEST(OversampledPeak, ResetStartsAfresh) {
  const std::vector<float> loud = aml_test::random_floats(500, 3, 1.0f);
  const std::vector<float> quiet = quarter_rate_sine(0.25, 1000, 100);
  OversampledPeak meter;
  meter.prepare(4);
  EXPECT_EQ(meter.peak(), 0.0f);
  meter.process(loud.data(), static_cast<int>(loud.size()));
  meter.reset();
  EXPECT_EQ(meter.peak(), 0.0f);
  meter.process(quiet.data(), static_cast<int>(quiet.size()));
  EXPECT_EQ(meter.peak(), peak_of(quiet, 4));
}

}  // namespace
