#include "processor/am_cutoff_freq_estimation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace NORVA {
namespace RadizIzedevuDaza {
namespace {

constexpr int kRate = 44100;
constexpr int kBins = 513;
constexpr float kNyquist = 22050.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Frequency of bin k as the estimator computes it for a 1024-point
// transform at 44.1 kHz.
float bin_hz(int k) { return static_cast<float>(k) * kRate / 1024.0f; }

// A level spectrum at 44.1 kHz that starts at `top_db` and, from each
// step's frequency on, falls by 10 dB per bin to that step's level.
struct Step {
  float hz;
  float db;
};
std::vector<float> stepped_levels(float top_db, std::vector<Step> steps) {
  std::vector<float> level(kBins);
  float target = top_db;
  float previous = top_db;
  for (int k = 0; k < kBins; ++k) {
    for (const Step& step : steps) {
      if (static_cast<int>(step.hz / bin_hz(1)) == k) target = step.db;
    }
    previous = std::max(target, previous - 10.0f);
    level[k] = previous;
  }
  return level;
}

CutoffEstimate estimate(const std::vector<float>& level) {
  return estimate_cutoff(level, kRate, 1024, 5000.0f, 6.5f, 6, 20, 2.0f, 20.0f);
}

TEST(SpeakerWeight, TableEdges) {
  struct Case {
    float hz;
    float weight;
  };
  const Case cases[] = {
      {9.99f, 0.0f},
      {10.0f, static_cast<float>(std::pow(10.0, -0.8))},
      {55.0f, static_cast<float>(std::pow(10.0, -0.4))},
      {99.99f, 0.99979f},
      {100.0f, 1.0f},
      {2000.0f, 1.0f},
      {2000.001f, 3.1623f},
      {15999.0f, 3.1623f},
      {16000.0f, 0.0f},
      {-1.0f, 0.0f},
      {kNaN, 0.0f},
      {kInf, 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(speaker_weight(c.hz), c.weight, 1e-5f) << c.hz << " Hz";
  }
}

// Magnitudes 0 except the given bins.
std::vector<float> magnitudes(std::vector<std::pair<int, float>> bins) {
  std::vector<float> magnitude(kBins, 0.0f);
  for (const auto& bin : bins) magnitude[bin.first] = bin.second;
  return magnitude;
}

TEST(SpeakerGain, ShareOfWeightedEnergyBelowTheCorner) {
  // Bin 3 lies at 129 Hz (weight 1), bin 100 at 4315 Hz (weight 3.1623),
  // bin 200 at 8630 Hz; the corner 200 Hz lies between bins 4 and 5.
  const float high = std::sqrt(1.0f / 3.1623f);
  struct Case {
    const char* name;
    std::vector<float> magnitude;
    float gain;
  };
  const Case cases[] = {
      {"half below", magnitudes({{3, 1.0f}, {100, high}}), 3.0103f},
      {"1.1 % below", magnitudes({{3, 0.1f}, {200, std::sqrt(0.989f / 0.011f) * 0.1f * high}}),
       0.04804f},
      {"under 1 % below", magnitudes({{3, 0.1f}, {200, std::sqrt(0.991f / 0.009f) * 0.1f * high}}),
       0.0f},
      {"flat spectrum (0.2 % below)", std::vector<float>(kBins, 1.0f), 0.0f},
      {"nothing below", magnitudes({{100, 1.0f}}), 0.0f},
      {"silence", std::vector<float>(kBins, 0.0f), 0.0f},
      {"empty", {}, 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(speaker_gain(c.magnitude, kNyquist, 200.0f), c.gain, 1e-4f) << c.name;
  }
  EXPECT_EQ(speaker_gain(magnitudes({{3, 1.0f}}), kNyquist, 200.0f), kInf)
      << "all weighted energy below the corner";
  EXPECT_EQ(speaker_gain(magnitudes({{3, 1.0f}, {100, high}}), 0.0f, 200.0f), 0.0f)
      << "no bandwidth";
}

TEST(SpectralCentroid, RunningBinFrequencyOverNyquistBy511) {
  const float step = static_cast<float>(22050.0 / 511.0);
  float bin_10 = 0.0f;
  for (int k = 0; k < 10; ++k) bin_10 += step;
  struct Case {
    const char* name;
    std::vector<float> magnitude;
    float nyquist;
    float centroid;
  };
  const Case cases[] = {
      {"one bin", magnitudes({{10, 2.0f}}), kNyquist, bin_10},
      {"bin 0 is left out", magnitudes({{0, 100.0f}, {10, 2.0f}}), kNyquist, bin_10},
      {"two equal bins", magnitudes({{10, 1.0f}, {30, 1.0f}}), kNyquist, 2.0f * bin_10},
      {"only bin 0", magnitudes({{0, 1.0f}}), kNyquist, -1.0f},
      {"silence", std::vector<float>(kBins, 0.0f), kNyquist, -1.0f},
      {"no bandwidth", magnitudes({{10, 1.0f}}), 0.0f, -1.0f},
      {"empty", {}, kNyquist, -1.0f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(spectral_centroid(c.magnitude, c.nyquist), c.centroid, 1e-2f) << c.name;
  }
}

TEST(BandStd, MeanDeviationOfTheBandsUpToTheCutoffBin) {
  // Bins 0..31 alternate between -1 and -3 dB (deviation 1), the rest is
  // flat at -50 dB (deviation 0).
  std::vector<float> level(kBins, -50.0f);
  for (int k = 0; k < 32; ++k) level[k] = (k % 2 == 0) ? -1.0f : -3.0f;
  std::vector<float> peak_at_zero = level;
  peak_at_zero[100] = 0.0f;
  struct Case {
    const char* name;
    std::vector<float> level;
    int cutoff_bin;
    float band_std;
  };
  const Case cases[] = {
      {"fc = 0: bins 0..31 only", level, 0, 1.0f},
      {"last bin of the first band", level, 31, 1.0f},
      {"two bands", level, 32, 0.5f},
      {"the top band repeats bin 512", level, 512, 1.0f / 17.0f},
      {"largest level exactly 0 dB", peak_at_zero, 300, 0.0f},
      {"negative bin counts as 0", level, -7, 1.0f},
      {"bin past the end counts as 512", level, 9999, 1.0f / 17.0f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(band_std(c.level, c.cutoff_bin), c.band_std, 1e-6f) << c.name;
  }
}

TEST(EstimateCutoff, SteepLowPassOverAFlatFloorIsConfident) {
  // -40 dB up to 16 kHz, then 10 dB per bin down to a flat -100 dB.
  const CutoffEstimate result = estimate(stepped_levels(-40.0f, {{16000.0f, -100.0f}}));
  // The fall starts at bin 371. Candidates are the positions 366 .. 370 on
  // the plateau edge and 373 .. 375 at the foot of the fall, each standing
  // for the centre of its span, 3 bins higher.
  const float centres = 369 + 370 + 371 + 372 + 373 + 376 + 377 + 378;
  EXPECT_NEAR(result.frequency, centres / 8.0f * bin_hz(1), 1e-2f);
  EXPECT_EQ(result.confidence, 1.0f);
}

TEST(EstimateCutoff, WithoutDropsThe99PercentPointIsUsed) {
  // 10 dB above the top bin up to bin 492, a fall beyond the searched
  // positions: 99 % of the excess of bins 0 .. 486 lies below bin 483.
  std::vector<float> level(kBins, -60.0f);
  for (int k = 493; k < kBins; ++k) level[k] = -70.0f;
  const CutoffEstimate result = estimate(level);
  EXPECT_FLOAT_EQ(result.frequency, 44100.0f * 483.0f / 1024.0f);
  EXPECT_EQ(result.confidence, 0.0f);
}

TEST(EstimateCutoff, DropsBelow5kHzAreNeverCandidates) {
  struct Case {
    float drop_hz;
    float confidence;
  };
  // Each drop falls 100 dB to the floor; only the frequency differs.
  for (const Case& c : {Case{1000.0f, 0.0f}, Case{4000.0f, 0.0f}, Case{4500.0f, 0.0f},
                        Case{5200.0f, 1.0f}, Case{8000.0f, 1.0f}}) {
    const CutoffEstimate result = estimate(stepped_levels(-20.0f, {{c.drop_hz, -120.0f}}));
    EXPECT_EQ(result.confidence, c.confidence) << c.drop_hz << " Hz";
    if (c.confidence == 1.0f) {
      EXPECT_NEAR(result.frequency, c.drop_hz, 4.0f * bin_hz(1)) << c.drop_hz << " Hz";
    }
  }
}

TEST(EstimateCutoff, GroupBetween14And15kHzIsSkippedUnlessLast) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    float frequency;
  };
  const Case cases[] = {
      {"14.5 kHz, then 18 kHz", {{14500.0f, -85.0f}, {18000.0f, -100.0f}}, 18000.0f},
      {"13.5 kHz, then 18 kHz", {{13500.0f, -85.0f}, {18000.0f, -100.0f}}, 13500.0f},
      {"15.5 kHz, then 18 kHz", {{15500.0f, -85.0f}, {18000.0f, -100.0f}}, 15500.0f},
      {"14.5 kHz alone", {{14500.0f, -100.0f}}, 14500.0f},
  };
  for (const Case& c : cases) {
    const CutoffEstimate result = estimate(stepped_levels(-40.0f, c.steps));
    EXPECT_NEAR(result.frequency, c.frequency, 2.0f * bin_hz(1)) << c.name;
    EXPECT_EQ(result.confidence, 1.0f) << c.name;
  }
}

TEST(EstimateCutoff, HostileLevelsStayInsideTheArrays) {
  std::vector<float> with_nan = stepped_levels(-40.0f, {{16000.0f, -100.0f}});
  with_nan[200] = kNaN;
  std::vector<float> with_inf = stepped_levels(-40.0f, {{16000.0f, -100.0f}});
  with_inf[200] = kInf;
  struct Case {
    const char* name;
    std::vector<float> level;
  };
  const Case cases[] = {
      {"all NaN", std::vector<float>(kBins, kNaN)},
      {"all +inf", std::vector<float>(kBins, kInf)},
      {"all -inf (silence)", std::vector<float>(kBins, -kInf)},
      {"one NaN", with_nan},
      {"one +inf", with_inf},
      {"drop at the very top", stepped_levels(-40.0f, {{21900.0f, -100.0f}})},
      {"short spectrum", std::vector<float>(7, -10.0f)},
  };
  for (const Case& c : cases) {
    const CutoffEstimate result = estimate(c.level);
    EXPECT_TRUE(std::isfinite(result.frequency)) << c.name;
    EXPECT_TRUE(result.confidence == 0.0f || result.confidence == 1.0f) << c.name;
  }
}

}  // namespace
}  // namespace RadizIzedevuDaza
}  // namespace NORVA
