/*
 * Compares LoudnessMeter with fixed placeholders before any audio, with a LoudnessAnalyzer given
 * the same samples in one call, and with a second meter after a restart. The tests prepare a
 * meter, push a synthetic stereo signal through it block by block, and turn its state into plain
 * values with read() and flatten(). Those values are compared for exact equality, so a change that
 * only alters rounding fails here too. prepare() has to come before the first block, since the
 * step length follows from the sample rate given there.
 */
#include "processor/loudness_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "processor/loudness_analyzer.h"
#include "support/block_feeding.h"

namespace NORVA {
namespace RadizIzedevuDaza {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Reported for a loudness that has not been measured yet. The tests compare it exactly, so it has
// to be the very value the meter returns.
constexpr float kNoValue = -300.0f;

// Planar stereo test signal: a 1 kHz tone on the left, 250 Hz on the right,
// whose level steps every 0.5 s.
std::vector<std::vector<float>> stereo_signal(int sample_rate, int num_samples) {
  std::vector<std::vector<float>> channels(2, std::vector<float>(num_samples));
  for (int n = 0; n < num_samples; ++n) {
    // The integer division counts half seconds and the remainder repeats them in fours, giving
    // 0.05, 0.15, 0.25, 0.35 and then 0.05 again. At 48 kHz, sample 24000 gives 48000 / 48000 = 1
    // and so level 0.15.
    const double level = 0.05 + 0.1 * ((2 * n / sample_rate) % 4);
    channels[0][n] = static_cast<float>(level * std::sin(2.0 * kPi * 1000.0 * n / sample_rate));
    channels[1][n] = static_cast<float>(0.3 * std::sin(2.0 * kPi * 250.0 * n / sample_rate));
  }
  return channels;
}

// Hands the meter consecutive blocks of `signal` the way the engine does.
void feed(LoudnessMeter& meter, const std::vector<std::vector<float>>& signal, int block_size) {
  // The length comes from the first channel alone, so both channels must be equally long.
  aml_test::feed(meter, 2, static_cast<int64_t>(signal[0].size()), block_size,
                 aml_test::planar_signal(signal));
}

ProcessParams params(int sample_rate, int block_size) {
  ProcessParams p;
  p.sample_rate = sample_rate;
  p.num_channels = 2;
  p.block_size = block_size;
  // Ten minutes at the given rate, for example 28,800,000 samples at 48 kHz, which still fits an
  // int.
  p.max_samples = sample_rate * 600;
  return p;
}

// Feature map flattened to identifier -> values of its single series.
std::map<int, std::vector<float>> flatten(const FeatureMap& map) {
  std::map<int, std::vector<float>> flat;
  for (const auto& entry : map) {
    // Must hold for the flattening to lose nothing: with several series under one identifier the
    // last would overwrite the others in `flat`.
    EXPECT_EQ(entry.second.size(), 1u) << "identifier " << entry.first;
    for (const FeatureSeries& series : entry.second) {
      EXPECT_EQ(series.flags, 0) << "identifier " << entry.first;
      EXPECT_TRUE(series.name.empty()) << "identifier " << entry.first;
      flat[entry.first] = series.values;
    }
  }
  return flat;
}

// Filled by position in read() and in the expected values below. All members are floats, so a
// changed order would still compile and compare the wrong pairs.
struct Accessors {
  float integrated, range, lra_end, lra_start, max_mom, max_short_term;
};

Accessors read(const LoudnessMeter& meter) {
  return {meter.integrated_loudness(), meter.loudness_range(), meter.lra_end(),
          meter.lra_start(),           meter.max_mom_loud(),   meter.max_short_term_loud()};
}

void expect_accessors(const Accessors& actual, const Accessors& expected, const std::string& label) {
  EXPECT_EQ(actual.integrated, expected.integrated) << label << ": integrated_loudness";
  EXPECT_EQ(actual.range, expected.range) << label << ": loudness_range";
  EXPECT_EQ(actual.lra_end, expected.lra_end) << label << ": lra_end";
  EXPECT_EQ(actual.lra_start, expected.lra_start) << label << ": lra_start";
  EXPECT_EQ(actual.max_mom, expected.max_mom) << label << ": max_mom_loud";
  EXPECT_EQ(actual.max_short_term, expected.max_short_term) << label << ": max_short_term_loud";
}

// The range is 0 rather than the placeholder, which agrees with a difference of two ends that are
// both -300.
const Accessors kNothingYet{kNoValue, 0.0f, kNoValue, kNoValue, kNoValue, kNoValue};

TEST(LoudnessMeter, FreshMeterHasOnlyPlaceholders) {
  LoudnessMeter meter(true);
  EXPECT_EQ(meter.name(), "loudness_meter");
  expect_accessors(read(meter), kNothingYet, "fresh");
  using Flat = std::map<int, std::vector<float>>;
  EXPECT_EQ(flatten(meter.get_results()), (Flat{{2, {kNoValue}}, {3, {kNoValue}}}));
  EXPECT_EQ(flatten(meter.get_features()),
            (Flat{{4, {kNoValue}}, {5, {kNoValue}}, {6, {kNoValue}}}));
  // Preparing alone must not produce a measurement, so the same placeholders are expected again.
  meter.prepare(params(48000, 1114));
  expect_accessors(read(meter), kNothingYet, "prepared");
}

TEST(LoudnessMeter, EnginesBlockStaysUnchanged) {
  LoudnessMeter meter(true);
  meter.prepare(params(48000, 1114));
  const std::vector<std::vector<float>> signal = stereo_signal(48000, 1114);
  std::vector<std::vector<float>> block_samples = signal;
  // The channel list ends with a null entry, and the checks after processing cover that entry as
  // well as the two sample pointers.
  const float* pointers[] = {block_samples[0].data(), block_samples[1].data(), nullptr};
  AudioBlock block{2, 1114, pointers};
  // Ten blocks make 11140 samples, more than two steps of 4800, so the meter has really measured
  // something. The last check of the test confirms that.
  for (int i = 0; i < 10; ++i) meter.process(block);
  EXPECT_EQ(block_samples, signal);
  EXPECT_EQ(pointers[0], block_samples[0].data());
  EXPECT_EQ(pointers[1], block_samples[1].data());
  EXPECT_EQ(pointers[2], nullptr);
  EXPECT_NE(meter.max_mom_loud(), kNoValue);
}

TEST(LoudnessMeter, StepsAreATenthOfASecond) {
  // A rate hint of 10 gives 4410-sample steps at 44.1 kHz whatever the
  // block size.
  LoudnessMeter meter(true);
  meter.prepare(params(44100, 1024));
  const std::vector<std::vector<float>> signal = stereo_signal(44100, 4410);
  // One sample short of a step: 4409 per channel, so no result may appear yet.
  std::vector<std::vector<float>> head = {
      std::vector<float>(signal[0].begin(), signal[0].end() - 1),
      std::vector<float>(signal[1].begin(), signal[1].end() - 1)};
  feed(meter, head, 1024);
  EXPECT_EQ(flatten(meter.get_results())[2], std::vector<float>{kNoValue});
  // Points at the last sample of each channel, so that a block of length 1 completes the step of
  // 4410.
  const float* last[] = {&signal[0][4409], &signal[1][4409], nullptr};
  meter.process(AudioBlock{2, 1, last});
  EXPECT_NE(flatten(meter.get_results())[2], std::vector<float>{kNoValue});
}

TEST(LoudnessMeter, ReportsWhatTheAnalyzerMeasures) {
  const std::vector<std::vector<float>> signal = stereo_signal(48000, 48000 * 12);
  LoudnessMeter meter(true);
  meter.prepare(params(48000, 1114));
  feed(meter, signal, 1114);

  LoudnessAnalyzer analyzer;
  analyzer.setup(48000.0, 2);
  // The analyzer takes pointers to non-const samples, so it works on a copy.
  std::vector<std::vector<float>> copy = signal;
  float* pointers[] = {copy[0].data(), copy[1].data()};
  // All 576000 samples go in at once while the meter got blocks of 1114, so equal results also
  // show that the block size has no influence.
  analyzer.process(pointers, static_cast<int>(copy[0].size()), 2);

  expect_accessors(read(meter),
                   {analyzer.integrated_loudness(), analyzer.lra_end() - analyzer.lra_start(),
                    analyzer.lra_end(), analyzer.lra_start(), analyzer.max_momentary_loudness(),
                    analyzer.max_short_term_loudness()},
                   "12 s");
  // Rules out a match in which both ends still hold the same placeholder.
  EXPECT_LT(meter.lra_start(), meter.lra_end());
  using Flat = std::map<int, std::vector<float>>;
  EXPECT_EQ(flatten(meter.get_results()),
            (Flat{{2, {analyzer.momentary_loudness()}}, {3, {analyzer.short_term_loudness()}}}));
  EXPECT_EQ(flatten(meter.get_features()), (Flat{{4, {analyzer.max_momentary_loudness()}},
                                                 {5, {analyzer.max_short_term_loudness()}},
                                                 {6, {analyzer.integrated_loudness()}}}));
}

TEST(LoudnessMeter, EmptyBlockChangesNothing) {
  LoudnessMeter meter(true);
  meter.prepare(params(48000, 1114));
  // The extra 100 samples leave a step partly filled (192100 = 40 * 4800 + 100), so the empty
  // block arrives in the middle of a step.
  feed(meter, stereo_signal(48000, 48000 * 4 + 100), 1114);
  const Accessors before = read(meter);
  const FeatureMap results = meter.get_results();
  // With a length of 0 the meter must not read through the channel pointers, which are null here.
  const float* none[] = {nullptr, nullptr, nullptr};
  meter.process(AudioBlock{2, 0, none});
  expect_accessors(read(meter), before, "after an empty block");
  EXPECT_EQ(flatten(meter.get_results()), flatten(results));
}

TEST(LoudnessMeter, PrepareThenResetStartsOver) {
  // The engine's reset: prepare, then reset.
  LoudnessMeter meter(true);
  meter.prepare(params(48000, 1114));
  feed(meter, stereo_signal(48000, 48000 * 5), 1114);
  // Makes sure there is a measurement to discard, otherwise the placeholders checked below would
  // prove nothing.
  ASSERT_NE(meter.integrated_loudness(), kNoValue);
  meter.prepare(params(48000, 1114));
  meter.reset();
  expect_accessors(read(meter), kNothingYet, "after prepare and reset");
  feed(meter, stereo_signal(48000, 48000 * 5), 1114);
  // Anything left over from the first run would make the reused meter differ from this new one on
  // the same input.
  LoudnessMeter fresh(true);
  fresh.prepare(params(48000, 1114));
  feed(fresh, stereo_signal(48000, 48000 * 5), 1114);
  expect_accessors(read(meter), read(fresh), "same input again");
}

}  // namespace
}  // namespace RadizIzedevuDaza
}  // namespace NORVA
