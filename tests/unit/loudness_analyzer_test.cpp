#include "processor/loudness_analyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/block_feeding.h"

namespace NORVA {
namespace RadizIzedevuDaza {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kNoValue = -300.0f;
constexpr float kFloor = -120.0f;
constexpr double kToneHz = 1000.0;

// |H(f)|^2 of the K-weighting (both BS.1770 stages at 48 kHz).
double k_weighting_power_gain(double frequency) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * frequency / 48000.0);
  auto section = [&](double b0, double b1, double b2, double a1, double a2) {
    return (b0 + b1 * z1 + b2 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1);
  };
  return std::norm(section(1.53512485958697, -2.69169618940638, 1.19839281085285,
                           -1.69065929318241, 0.73248077421585) *
                   section(1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621));
}

// BS.1770 loudness of a steady 1 kHz sine of peak `amplitude` in each of
// `channels` channels of weight 1: -0.691 + 10 log10(sum of the K-weighted
// mean squares), the mean square of a sine being amplitude^2 / 2.
double tone_loudness(double amplitude, int channels) {
  return -0.691 +
         10.0 * std::log10(channels * amplitude * amplitude / 2.0 * k_weighting_power_gain(kToneHz));
}

// Peak amplitude per channel that gives a steady tone of `lufs`.
double tone_amplitude(double lufs, int channels) {
  return std::sqrt(std::pow(10.0, (lufs + 0.691) / 10.0) * 2.0 /
                   (channels * k_weighting_power_gain(kToneHz)));
}

using SampleFn = aml_test::SampleFunction;

SampleFn tone(double amplitude, double sample_rate) {
  return [=](int, int64_t n) {
    return static_cast<float>(amplitude * std::sin(2.0 * kPi * kToneHz * n / sample_rate));
  };
}

SampleFn constant(float value) {
  return [=](int, int64_t) { return value; };
}

// Feeds generated samples in blocks.
class Feeder {
 public:
  Feeder(LoudnessAnalyzer& analyzer, int num_channels)
      : analyzer_(analyzer), num_channels_(num_channels) {}

  void feed(int64_t num_samples, int block_size, const SampleFn& sample) {
    aml_test::for_each_block(
        num_channels_, num_samples, block_size, sample,
        [this](float** channels, int n) { analyzer_.process(channels, n, num_channels_); },
        position_);
    position_ += num_samples;
  }

 private:
  LoudnessAnalyzer& analyzer_;
  int num_channels_;
  int64_t position_ = 0;
};

struct Outputs {
  float momentary, short_term, max_momentary, max_short_term, integrated, lra_start, lra_end;
};

Outputs outputs_of(const LoudnessAnalyzer& a) {
  return {a.momentary_loudness(),     a.short_term_loudness(), a.max_momentary_loudness(),
          a.max_short_term_loudness(), a.integrated_loudness(), a.lra_start(),
          a.lra_end()};
}

void expect_outputs(const Outputs& actual, const Outputs& expected, const std::string& label) {
  EXPECT_EQ(actual.momentary, expected.momentary) << label << ": momentary";
  EXPECT_EQ(actual.short_term, expected.short_term) << label << ": short-term";
  EXPECT_EQ(actual.max_momentary, expected.max_momentary) << label << ": max momentary";
  EXPECT_EQ(actual.max_short_term, expected.max_short_term) << label << ": max short-term";
  EXPECT_EQ(actual.integrated, expected.integrated) << label << ": integrated";
  EXPECT_EQ(actual.lra_start, expected.lra_start) << label << ": lra_start";
  EXPECT_EQ(actual.lra_end, expected.lra_end) << label << ": lra_end";
}

const Outputs kNothingYet{kNoValue, kNoValue, kNoValue, kNoValue, kNoValue, kNoValue, kNoValue};

TEST(LoudnessAnalyzer, StepsOfATenthOfASecondAtEveryRate) {
  struct Case {
    double sample_rate;
    int step_samples;
  };
  for (const Case& c : {
           Case{48000, 4800},
           Case{44100, 4410},
           Case{44100 / 4.0, 1102},  // 1102.5: the half sample is dropped
           Case{22050, 2205},
           Case{1010, 101},
           // The largest rates a configuration accepts: a window of three
           // seconds holds more samples than an int.
           Case{1e9, 100000000},
           Case{2147483647, 214748364},
       }) {
    LoudnessAnalyzer analyzer;
    analyzer.setup(c.sample_rate, 2);
    const std::string label = "rate " + std::to_string(c.sample_rate);
    EXPECT_EQ(analyzer.step_samples(), c.step_samples) << label;
    EXPECT_EQ(analyzer.ring_steps(), 30) << label;
    EXPECT_EQ(analyzer.short_term_steps(), 30) << label;
    EXPECT_EQ(analyzer.momentary_steps(), 4) << label;
    EXPECT_EQ(analyzer.gate_interval_steps(), 1) << label;
  }
}

TEST(LoudnessAnalyzer, ConstructedFor44k1Stereo) {
  LoudnessAnalyzer analyzer;
  EXPECT_EQ(analyzer.step_samples(), 4410);
  EXPECT_EQ(analyzer.ring_steps(), 30);
  expect_outputs(outputs_of(analyzer), kNothingYet, "constructed");
  EXPECT_EQ(analyzer.loudness_range(), 0.0f);
}

TEST(LoudnessAnalyzer, DigitalSilence) {
  LoudnessAnalyzer analyzer;
  analyzer.setup(48000, 2);
  Feeder feeder(analyzer, 2);
  const Outputs silent{kFloor, kFloor, kFloor, kFloor, kNoValue, kNoValue, kNoValue};
  feeder.feed(4799, 4799, constant(0.0f));
  expect_outputs(outputs_of(analyzer), kNothingYet, "before the first step completes");
  feeder.feed(1, 1, constant(0.0f));
  expect_outputs(outputs_of(analyzer), silent, "first step");
  feeder.feed(48000 * 10, 1114, constant(0.0f));
  expect_outputs(outputs_of(analyzer), silent, "ten seconds");
  EXPECT_TRUE(analyzer.momentary_histogram().empty());
  EXPECT_TRUE(analyzer.short_term_histogram().empty());
}

TEST(LoudnessAnalyzer, StepsCompleteExactlyWhenFilled) {
  LoudnessAnalyzer analyzer;
  analyzer.setup(48000, 2);
  Feeder feeder(analyzer, 2);
  const SampleFn signal = tone(0.1, 48000);

  // A block ending exactly on the boundary completes the step in the call.
  feeder.feed(4800, 4800, signal);
  EXPECT_EQ(analyzer.ring_position(), 1);
  EXPECT_EQ(analyzer.step_fill(), 0);
  EXPECT_NE(analyzer.momentary_loudness(), kNoValue);
  const Outputs after_first = outputs_of(analyzer);

  // Blocks shorter than the rest of a step only accumulate; the next block
  // started a fresh step.
  feeder.feed(4799, 4799, signal);
  EXPECT_EQ(analyzer.ring_position(), 1);
  EXPECT_EQ(analyzer.step_fill(), 4799);
  expect_outputs(outputs_of(analyzer), after_first, "4799 of 4800 samples");
  feeder.feed(1, 1, signal);
  EXPECT_EQ(analyzer.ring_position(), 2);
  EXPECT_EQ(analyzer.step_fill(), 0);
  EXPECT_GT(analyzer.momentary_loudness(), after_first.momentary);

  // One block spanning several steps.
  feeder.feed(3 * 4800 + 7, 3 * 4800 + 7, signal);
  EXPECT_EQ(analyzer.ring_position(), 5);
  EXPECT_EQ(analyzer.step_fill(), 7);
}

TEST(LoudnessAnalyzer, BlockSizeDoesNotChangeTheResults) {
  const SampleFn signal = [](int c, int64_t n) {
    // A tone whose level changes every 0.7 s, different per channel.
    const double level = 0.02 + 0.3 * ((n / 33600 + c) % 5);
    return static_cast<float>(level * std::sin(2.0 * kPi * (440.0 + 300.0 * c) * n / 48000.0));
  };
  LoudnessAnalyzer whole;
  whole.setup(48000, 2);
  Feeder(whole, 2).feed(48000 * 12, 48000 * 12, signal);
  for (int block : {1114, 4800, 4801, 333}) {
    LoudnessAnalyzer pieces;
    pieces.setup(48000, 2);
    Feeder(pieces, 2).feed(48000 * 12, block, signal);
    expect_outputs(outputs_of(pieces), outputs_of(whole), "blocks of " + std::to_string(block));
  }
}

TEST(LoudnessAnalyzer, ZeroPaddedWindowsOfASteadyTone) {
  LoudnessAnalyzer analyzer;
  analyzer.setup(48000, 2);
  Feeder feeder(analyzer, 2);
  const double amplitude = 0.1;
  const double steady = tone_loudness(amplitude, 2);
  // Step n holds n of the 4 momentary and of the 30 short-term steps.
  struct Case {
    int step;
    double momentary_share, short_term_share;
  };
  int done = 0;
  for (const Case& c : {Case{1, 1 / 4.0, 1 / 30.0}, Case{2, 2 / 4.0, 2 / 30.0},
                        Case{3, 3 / 4.0, 3 / 30.0}, Case{4, 1.0, 4 / 30.0},
                        Case{10, 1.0, 10 / 30.0}, Case{29, 1.0, 29 / 30.0}, Case{30, 1.0, 1.0},
                        Case{45, 1.0, 1.0}}) {
    feeder.feed(static_cast<int64_t>(c.step - done) * 4800, 1114, tone(amplitude, 48000));
    done = c.step;
    EXPECT_NEAR(analyzer.momentary_loudness(), steady + 10.0 * std::log10(c.momentary_share), 0.01)
        << "step " << c.step;
    EXPECT_NEAR(analyzer.short_term_loudness(), steady + 10.0 * std::log10(c.short_term_share),
                0.01)
        << "step " << c.step;
  }
}

// The BS.1770 loudness of a steady 1 kHz sine: -0.691 dB offset and the
// K-weighting's gain at 1 kHz (about +0.69 dB) cancel, so a full-scale sine
// in one channel reads 10 log10(1/2) = -3.01 LUFS.
TEST(LoudnessAnalyzer, SteadySineReadsItsBs1770Loudness) {
  EXPECT_NEAR(tone_loudness(1.0, 1), -3.01, 0.01);
  struct Case {
    double sample_rate;
    int channels;
    double amplitude;
    double tolerance;  // the re-designed K-weighting is close to 48 kHz's
  };
  for (const Case& c : {Case{48000, 1, 1.0, 0.005}, Case{48000, 2, 0.1, 0.005},
                        Case{44100, 2, 0.1, 0.02}, Case{44100, 1, 0.5, 0.02}}) {
    LoudnessAnalyzer analyzer;
    analyzer.setup(c.sample_rate, c.channels);
    Feeder(analyzer, c.channels)
        .feed(static_cast<int64_t>(c.sample_rate * 40), 1024, tone(c.amplitude, c.sample_rate));
    const double expected = tone_loudness(c.amplitude, c.channels);
    const std::string label = std::to_string(c.channels) + " channel(s) at " +
                              std::to_string(c.sample_rate) + " Hz, amplitude " +
                              std::to_string(c.amplitude);
    EXPECT_NEAR(analyzer.momentary_loudness(), expected, c.tolerance) << label;
    EXPECT_NEAR(analyzer.max_momentary_loudness(), expected, c.tolerance) << label;
    EXPECT_NEAR(analyzer.max_short_term_loudness(), expected, c.tolerance) << label;
    // Bin values (0.1 LU).
    EXPECT_NEAR(analyzer.integrated_loudness(), expected, 0.05 + c.tolerance) << label;
    EXPECT_EQ(analyzer.lra_start(), analyzer.lra_end()) << label;
    EXPECT_NEAR(analyzer.lra_end(), expected, 0.05 + c.tolerance) << label;
  }
}

TEST(LoudnessAnalyzer, IntegratedLoudnessIsTheMeanOfBinValues) {
  // A steady block loudness of -22.97 LUFS lands in bin -230.
  LoudnessAnalyzer analyzer;
  analyzer.setup(48000, 2);
  Feeder(analyzer, 2).feed(48000 * 120, 4800, tone(tone_amplitude(-22.97, 2), 48000));
  EXPECT_NEAR(analyzer.max_momentary_loudness(), -22.97, 0.003);
  EXPECT_FLOAT_EQ(analyzer.integrated_loudness(), -23.0f);
}

// A steady tone of every length, gated both ways. Whole windows only: no
// integrated loudness before one 400 ms window is whole, no range before
// one 3 s window is, and then exactly the steady value. Zero-padded: the
// first 3 momentary and 29 short-term blocks count too, lower than the
// tone. The current values and their maxima do not depend on the gating.
TEST(LoudnessAnalyzer, GatingTakesWholeWindowsUnlessZeroPadded) {
  const double amplitude = 0.1;
  const float steady_bin =
      static_cast<float>(std::round(tone_loudness(amplitude, 2) * 10.0) * 0.1);
  struct Case {
    double seconds;
    bool has_integrated, has_range;  // gating whole windows
    bool padded_low_range;  // zero-padded: a range above 0 from the padding
  };
  for (const Case& c : {Case{0.35, false, false, true}, Case{0.4, true, false, true},
                        Case{0.45, true, false, true}, Case{1.0, true, false, true},
                        Case{2.9, true, false, true}, Case{3.0, true, true, true},
                        Case{3.1, true, true, true}, Case{6.0, true, true, true},
                        Case{30.0, true, true, false}}) {
    const std::string label = std::to_string(c.seconds) + " s";
    Outputs gated[2];
    for (const bool zero_padded : {false, true}) {
      LoudnessAnalyzer analyzer;
      analyzer.set_zero_padded_gating(zero_padded);
      analyzer.setup(48000, 2);
      Feeder(analyzer, 2).feed(std::llround(48000 * c.seconds), 1114, tone(amplitude, 48000));
      gated[zero_padded] = outputs_of(analyzer);
    }
    const Outputs& whole = gated[0];
    const Outputs& padded = gated[1];
    if (c.has_integrated) {
      EXPECT_FLOAT_EQ(whole.integrated, steady_bin) << label;
    } else {
      EXPECT_EQ(whole.integrated, kNoValue) << label;
    }
    const float range_end = c.has_range ? steady_bin : kNoValue;
    EXPECT_EQ(whole.lra_start, range_end) << label;
    EXPECT_EQ(whole.lra_end, range_end) << label;

    EXPECT_NE(padded.integrated, kNoValue) << label << ", zero-padded";
    EXPECT_LE(padded.integrated, steady_bin + 1e-4f) << label << ", zero-padded";
    EXPECT_NE(padded.lra_end, kNoValue) << label << ", zero-padded";
    EXPECT_EQ(padded.lra_end - padded.lra_start > 0.0f, c.padded_low_range)
        << label << ", zero-padded";

    expect_outputs({padded.momentary, padded.short_term, padded.max_momentary,
                    padded.max_short_term, whole.integrated, whole.lra_start, whole.lra_end},
                   whole, label + ": current values");
  }
}

// A reset empties the windows: the gating waits for whole windows again.
TEST(LoudnessAnalyzer, GatingWaitsForWholeWindowsAfterReset) {
  LoudnessAnalyzer analyzer;
  analyzer.setup(48000, 2);
  Feeder feeder(analyzer, 2);
  feeder.feed(48000 * 5, 1114, tone(0.1, 48000));
  analyzer.reset();
  const SampleFn louder = tone(0.2, 48000);
  const float louder_bin = static_cast<float>(std::round(tone_loudness(0.2, 2) * 10.0) * 0.1);
  struct Step {
    int64_t samples;  // fed after the previous step
    float integrated, range_end;
  };
  for (const Step& step : {Step{4800 * 3, kNoValue, kNoValue}, Step{4800, louder_bin, kNoValue},
                           Step{4800 * 25, louder_bin, kNoValue},
                           Step{4800, louder_bin, louder_bin}}) {
    feeder.feed(step.samples, 1114, louder);
    const std::string label = std::to_string(analyzer.ring_position()) + " steps after reset";
    EXPECT_FLOAT_EQ(analyzer.integrated_loudness(), step.integrated) << label;
    EXPECT_EQ(analyzer.lra_start(), step.range_end) << label;
    EXPECT_EQ(analyzer.lra_end(), step.range_end) << label;
  }
}

TEST(LoudnessAnalyzer, RangeEndsAreBinValues) {
  // Zero-padded gating on a steady tone: the 29 zero-padded short-term
  // blocks are the lowest values. After 20 s the 20th of 200 blocks is the
  // 10th percentile, a block padded with 10 empty steps; after 40 s all
  // padded blocks lie below it.
  struct Case {
    int seconds;
    double low_offset;  // where the 10th percentile lies below the tone
  };
  for (const Case& c : {Case{20, 10.0 * std::log10(20.0 / 30.0)}, Case{40, 0.0}}) {
    LoudnessAnalyzer analyzer;
    analyzer.set_zero_padded_gating(true);
    analyzer.setup(48000, 2);
    const double steady = tone_loudness(0.1, 2);
    Feeder(analyzer, 2).feed(48000 * c.seconds, 1114, tone(0.1, 48000));
    const std::string label = std::to_string(c.seconds) + " s";
    EXPECT_EQ(analyzer.lra_start(), static_cast<float>(std::round((steady + c.low_offset) * 10.0) * 0.1))
        << label;
    EXPECT_EQ(analyzer.lra_end(), static_cast<float>(std::round(steady * 10.0) * 0.1)) << label;
    EXPECT_EQ(analyzer.loudness_range(), analyzer.lra_end() - analyzer.lra_start()) << label;
  }

  // A level that changes every 0.7 s: every end is a bin key times 0.1.
  LoudnessAnalyzer analyzer;
  analyzer.setup(44100, 2);
  Feeder(analyzer, 2).feed(44100 * 30, 1024, [](int, int64_t n) {
    const double level = 0.01 + 0.05 * ((n / 30870) % 7);
    return static_cast<float>(level * std::sin(2.0 * kPi * 1000.0 * n / 44100.0));
  });
  ASSERT_LT(analyzer.lra_start(), analyzer.lra_end());
  for (float end : {analyzer.lra_start(), analyzer.lra_end()}) {
    EXPECT_EQ(end, static_cast<float>(std::round(end * 10.0) * 0.1)) << end;
  }
}

TEST(LoudnessAnalyzer, BlocksBelowTheAbsoluteGateOnlyFillTheHistograms) {
  LoudnessAnalyzer analyzer;
  analyzer.setup(48000, 2);
  Feeder(analyzer, 2).feed(48000 * 10, 1114, tone(tone_amplitude(-80.0, 2), 48000));
  EXPECT_NEAR(analyzer.max_momentary_loudness(), -80.0, 0.01);
  EXPECT_FALSE(analyzer.momentary_histogram().empty());
  EXPECT_FALSE(analyzer.short_term_histogram().empty());
  EXPECT_EQ(analyzer.integrated_loudness(), kNoValue);
  EXPECT_EQ(analyzer.lra_start(), kNoValue);
  EXPECT_EQ(analyzer.lra_end(), kNoValue);
}

TEST(LoudnessAnalyzer, BinsBetweenALowRelativeGateAndMinus70TakePart) {
  // 10 s at -62 LUFS put the relative gate near -72; the following 10 s at
  // -71 LUFS fail the absolute gate but their bins lie above the relative
  // gate, so they count: about 10 log10((1 + 10^-0.9) / 2) = -2.5 LU.
  LoudnessAnalyzer analyzer;
  analyzer.setup(48000, 2);
  Feeder feeder(analyzer, 2);
  feeder.feed(48000 * 10, 1114, tone(tone_amplitude(-62.0, 2), 48000));
  EXPECT_NEAR(analyzer.integrated_loudness(), -62.0, 0.1);
  feeder.feed(48000 * 10, 1114, tone(tone_amplitude(-71.0, 2), 48000));
  EXPECT_NEAR(analyzer.integrated_loudness(), -64.5, 0.2);
}

TEST(LoudnessAnalyzer, SurroundChannelsWeigh141) {
  const double amplitude = 0.1;
  const double alone = tone_loudness(amplitude, 1);
  struct Case {
    int channels, active;
    double expected;
  };
  const double surround = alone + 10.0 * std::log10(1.41);
  for (const Case& c : {Case{1, 0, alone}, Case{2, 1, alone}, Case{5, 0, alone},
                        Case{5, 1, alone}, Case{5, 2, alone}, Case{5, 3, surround},
                        Case{5, 4, surround}}) {
    LoudnessAnalyzer analyzer;
    analyzer.setup(48000, c.channels);
    const SampleFn signal = tone(amplitude, 48000);
    Feeder(analyzer, c.channels).feed(48000 * 2, 1114, [&](int channel, int64_t n) {
      return channel == c.active ? signal(channel, n) : 0.0f;
    });
    EXPECT_NEAR(analyzer.momentary_loudness(), c.expected, 0.005)
        << "channel " << c.active << " of " << c.channels;
  }
}

// Two channels run in the lanes of one pass that writes nothing, more than
// two through filtered copies a slice at a time: the same arithmetic, so a
// stereo programme with silent extra channels measures exactly the same.
TEST(LoudnessAnalyzer, ManyChannelsMeasureExactlyLikeStereo) {
  std::mt19937 random(3);
  std::normal_distribution<float> noise(0.0f, 0.1f);
  std::vector<float> programme(2 * 48000 * 6);
  for (float& x : programme) x = noise(random);
  const SampleFn signal = [&](int channel, int64_t n) {
    return channel < 2 ? programme[static_cast<size_t>(2 * n + channel)] : 0.0f;
  };
  LoudnessAnalyzer stereo;
  LoudnessAnalyzer wide;
  stereo.setup(48000, 2);
  wide.setup(48000, 3);
  Feeder(stereo, 2).feed(48000 * 6, 3333, signal);
  Feeder(wide, 3).feed(48000 * 6, 3333, signal);
  ASSERT_NE(stereo.integrated_loudness(), kNoValue);
  expect_outputs(outputs_of(wide), outputs_of(stereo), "three channels");
}

TEST(LoudnessAnalyzer, ResetKeepsThePositionInsideTheStep) {
  LoudnessAnalyzer analyzer;
  analyzer.setup(48000, 2);
  Feeder feeder(analyzer, 2);
  feeder.feed(4800 * 12 + 1000, 1114, tone(0.1, 48000));
  analyzer.reset();
  expect_outputs(outputs_of(analyzer), kNothingYet, "after reset");
  EXPECT_TRUE(analyzer.momentary_histogram().empty());
  EXPECT_TRUE(analyzer.short_term_histogram().empty());
  EXPECT_EQ(analyzer.ring_position(), 12);
  EXPECT_EQ(analyzer.step_fill(), 1000);
  // The step completes after its remaining 3800 samples; only they were
  // summed since the reset.
  feeder.feed(3800, 3800, tone(0.1, 48000));
  EXPECT_EQ(analyzer.ring_position(), 13);
  EXPECT_NEAR(analyzer.momentary_loudness(),
              tone_loudness(0.1, 2) + 10.0 * std::log10(3800.0 / 4800.0 / 4.0), 0.01);
  // setup starts a fresh step.
  analyzer.setup(48000, 2);
  EXPECT_EQ(analyzer.ring_position(), 0);
  EXPECT_EQ(analyzer.step_fill(), 0);
}

// Non-finite values must never be converted to histogram keys. A huge
// sample squares to +inf in single precision; NaN and +inf poison the
// filter state with NaN. Neither may disturb what was measured before.
TEST(LoudnessAnalyzer, NonFiniteEnergiesGetNoHistogramKey) {
  struct Case {
    const char* name;
    float value;
  };
  for (const Case& c : {Case{"1e30", 1e30f}, Case{"+inf", std::numeric_limits<float>::infinity()},
                        Case{"NaN", std::numeric_limits<float>::quiet_NaN()}}) {
    LoudnessAnalyzer analyzer;
    analyzer.setup(48000, 2);
    Feeder feeder(analyzer, 2);
    feeder.feed(48000 * 5, 1114, tone(0.1, 48000));
    const float integrated = analyzer.integrated_loudness();
    const float lra_start = analyzer.lra_start();
    const float lra_end = analyzer.lra_end();
    ASSERT_NE(integrated, kNoValue) << c.name;
    feeder.feed(2000, 1114, constant(c.value));
    feeder.feed(48000 * 5, 1114, tone(0.1, 48000));
    for (const auto* histogram : {&analyzer.momentary_histogram(), &analyzer.short_term_histogram()}) {
      // Finite float energies stay below about +470 LUFS.
      ASSERT_FALSE(histogram->empty()) << c.name;
      EXPECT_GE(histogram->lowest_counted(), -1000) << c.name;
      EXPECT_LT(histogram->highest_counted(), 5000) << c.name;
    }
    EXPECT_EQ(analyzer.integrated_loudness(), integrated) << c.name;
    EXPECT_EQ(analyzer.lra_start(), lra_start) << c.name;
    EXPECT_EQ(analyzer.lra_end(), lra_end) << c.name;
  }
}

}  // namespace
}  // namespace RadizIzedevuDaza
}  // namespace NORVA
