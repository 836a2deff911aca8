#include "processor/phase_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/block_feeding.h"
#include "support/output_capture.h"


namespace NORVA {
namespace RadizIzedevuDaza {
namespace {

constexpr int kBlock = 1024;  // the short hop at 44.1 kHz
const double kPi = std::acos(-1.0);
// 20 log10 of the log floors: 2^-23 before the first reset, 1e-15 after.
const float kConstructionFloorDb = 20.0f * std::log10(1.1920929e-07f);
constexpr float kResetFloorDb = -300.0f;

struct Levels {
  bool issue;
  float before;
  float after;
};

Levels read(PhaseCheck& phase) {
  return {phase.has_phase_issue(), phase.rms_before_downmix(), phase.rms_after_downmix()};
}

// Feeds `total` samples per channel in hops, the last block shorter.
void feed(PhaseCheck& phase, int channels, int64_t total, const aml_test::SampleFunction& signal) {
  aml_test::feed(phase, channels, total, kBlock, signal);
}

// A sine of 100 periods over 44100 samples (whole periods), phase in
// quarter turns.
float sine(int64_t t, int quarter_turns, float amplitude = 1.0f) {
  return amplitude * static_cast<float>(std::sin(2 * kPi * 100.0 * t / 44100.0 +
                                                 quarter_turns * kPi / 2));
}

TEST(PhaseCheck, ChannelPairs) {
  const float half_db = 20.0f * std::log10(0.5f);
  const float sine_db = 20.0f * std::log10(std::sqrt(0.5f));  // -3.0103
  struct Case {
    const char* label;
    std::function<float(int, int64_t)> signal;
    Levels want;
  };
  const Case cases[] = {
      {"identical sines", [](int, int64_t t) { return sine(t, 0); }, {false, sine_db, sine_db}},
      // The down-mix is exactly zero: an infinite ratio.
      {"negated channels", [](int c, int64_t t) { return c == 0 ? sine(t, 0) : -sine(t, 0); },
       {true, sine_db, kConstructionFloorDb}},
      // The down-mix is 3.0103 dB quieter, just beyond the 3 dB limit.
      {"90 degrees apart", [](int c, int64_t t) { return sine(t, c); },
       {true, sine_db, sine_db - 3.0103f}},
      // Both levels are half the live channel's.
      {"right silent", [](int c, int64_t t) { return c == 0 ? sine(t, 0) : 0.0f; },
       {false, sine_db + half_db, sine_db + half_db}},
      // 0 / 0: no issue.
      {"both silent", [](int, int64_t) { return 0.0f; },
       {false, kConstructionFloorDb, kConstructionFloorDb}},
      {"constant 0.5 in both", [](int, int64_t) { return 0.5f; }, {false, half_db, half_db}},
  };
  for (const Case& c : cases) {
    for (const bool vectorized : {true, false}) {
      const std::string label = std::string(c.label) + (vectorized ? " (vectorized)" : " (plain)");
      PhaseCheck phase(vectorized);
      phase.prepare(ProcessParams{44100, 2, kBlock, 600 * 44100});
      feed(phase, 2, 44100, c.signal);
      const Levels got = read(phase);
      EXPECT_EQ(got.issue, c.want.issue) << label;
      EXPECT_NEAR(got.before, c.want.before, 1e-3) << label;
      EXPECT_NEAR(got.after, c.want.after, 1e-3) << label;
    }
  }
}

TEST(PhaseCheck, FeatureSeries) {
  PhaseCheck phase(true);
  feed(phase, 2, 44100, [](int c, int64_t t) { return sine(t, c); });
  const FeatureMap features = phase.get_features();
  ASSERT_EQ(features.size(), 1u);
  ASSERT_EQ(features.at(PHASE_FEATURE_DOWNMIX).size(), 1u);
  const FeatureSeries& series = features.at(PHASE_FEATURE_DOWNMIX)[0];
  EXPECT_EQ(series.flags, 0);
  EXPECT_EQ(series.name, "");
  ASSERT_EQ(series.values.size(), 3u);
  EXPECT_EQ(series.values[0], 1.0f);
  EXPECT_EQ(series.values[1], phase.rms_before_downmix());
  EXPECT_EQ(series.values[2], phase.rms_after_downmix());
  EXPECT_TRUE(phase.get_results().empty());
}

TEST(PhaseCheck, WithoutSamplesReportsTheLogFloorAndSaysSoOnStdout) {
  struct Case {
    const char* label;
    bool reset;
    float level;
  };
  // The floor before the first reset differs from the one after it.
  for (const Case& c : {Case{"constructed", false, kConstructionFloorDb},
                        Case{"reset", true, kResetFloorDb}}) {
    PhaseCheck phase(true);
    if (c.reset) phase.reset();
    aml_test::StdoutCapture capture;
    const Levels got = read(phase);
    EXPECT_EQ(capture.take(),
              "ERROR: number of samples not larger than 0....."
              "ERROR: number of samples not larger than 0....."
              "ERROR: number of samples not larger than 0.....")
        << c.label;
    EXPECT_FALSE(got.issue) << c.label;
    EXPECT_FLOAT_EQ(got.before, c.level) << c.label;
    EXPECT_FLOAT_EQ(got.after, c.level) << c.label;
  }
}

TEST(PhaseCheck, AfterResetASilentDownmixSitsAtTheLowerFloor) {
  PhaseCheck phase(true);
  feed(phase, 2, 44100, [](int c, int64_t t) { return c == 0 ? sine(t, 0) : -sine(t, 0); });
  ASSERT_TRUE(phase.has_phase_issue());
  phase.reset();
  phase.prepare(ProcessParams{44100, 2, kBlock, 600 * 44100});
  feed(phase, 2, 44100, [](int c, int64_t t) { return c == 0 ? sine(t, 0) : -sine(t, 0); });
  // After a reset the silent down-mix sits at the -300 dB floor.
  EXPECT_EQ(read(phase).after, kResetFloorDb);
}

TEST(PhaseCheck, BlocksThatAreNotStereoAreIgnored) {
  PhaseCheck phase(true);
  feed(phase, 1, 4096, [](int, int64_t) { return 0.5f; });
  feed(phase, 3, 4096, [](int, int64_t) { return 0.5f; });
  aml_test::StdoutCapture capture;
  const Levels got = read(phase);
  EXPECT_NE(capture.take(), "");  // still no samples
  EXPECT_FLOAT_EQ(got.before, kConstructionFloorDb);
}

TEST(PhaseCheck, VectorizedAndPlainSumsAreIdentical) {
  const std::vector<std::vector<float>> samples = {
      aml_test::random_floats(9 * kBlock + 333, 11), aml_test::random_floats(9 * kBlock + 333, 12)};
  PhaseCheck vectorized(true);
  PhaseCheck plain(false);
  for (PhaseCheck* phase : {&vectorized, &plain}) {
    feed(*phase, 2, static_cast<int64_t>(samples[0].size()), aml_test::planar_signal(samples));
  }
  const Levels v = read(vectorized);
  const Levels p = read(plain);
  EXPECT_EQ(v.issue, p.issue);
  EXPECT_EQ(v.before, p.before);
  EXPECT_EQ(v.after, p.after);
}

TEST(PhaseCheck, LongSteadyStreamReportsTheLevelsOfAShortStretch) {
  // 700 s at 48 kHz in hops of 1114: a single-precision running sum of the
  // squares stops growing long before the end. The pair is 80 degrees
  // apart, close to the 3 dB limit (2.34 dB), so the flag must hold too.
  constexpr int kHop = 1114;
  std::vector<std::vector<float>> block(2, std::vector<float>(kHop));
  const double turn = 2 * kPi * 2.0 / kHop;  // two periods per block
  for (int i = 0; i < kHop; ++i) {
    block[0][i] = static_cast<float>(0.6 * std::sin(turn * i));
    block[1][i] = static_cast<float>(0.6 * std::sin(turn * i + 80.0 * kPi / 180.0));
  }
  const float* pointers[] = {block[0].data(), block[1].data(), nullptr};
  const AudioBlock audio{2, kHop, pointers};
  PhaseCheck short_stretch(true);
  PhaseCheck long_stream(true);
  for (int b = 0; b < 20; ++b) short_stretch.process(audio);
  const int64_t long_blocks = int64_t{700} * 48000 / kHop;
  for (int64_t b = 0; b < long_blocks; ++b) long_stream.process(audio);
  const Levels want = read(short_stretch);
  const Levels got = read(long_stream);
  EXPECT_FALSE(want.issue);
  EXPECT_EQ(got.issue, want.issue);
  EXPECT_NEAR(got.before, want.before, 0.01);
  EXPECT_NEAR(got.after, want.after, 0.01);
  EXPECT_NEAR(got.after - got.before, want.after - want.before, 0.01);
}

}  // namespace
}  // namespace RadizIzedevuDaza
}  // namespace NORVA
