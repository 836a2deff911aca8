#include "processor/am_rms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "support/block_feeding.h"
#include "support/output_capture.h"


namespace NORVA {
namespace RadizIzedevuDaza {
namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 2048;  // the long hop at 44.1 kHz
constexpr float kHalfDb = -6.0206f;  // 20 log10(0.5)

// Every accessor at once, so that a case lists its expectations in a row.
struct Levels {
  float left_total, right_total, peak, minimum, dc_left, dc_right, std_left, std_right,
      quietest_left, quietest_right, dynamic_left, dynamic_right, noise_left, noise_right;
};

Levels read(const RMS& rms) {
  return {rms.left_total(),          rms.right_total(),          rms.peak(),
          rms.minimum(),             rms.dc_offset_left(),       rms.dc_offset_right(),
          rms.std_left(),            rms.std_right(),            rms.quietest_block_left(),
          rms.quietest_block_right(), rms.dynamic_range_left(),  rms.dynamic_range_right(),
          rms.background_noise_left(), rms.background_noise_right()};
}

void expect_levels(const Levels& got, const Levels& want, float tolerance,
                   const std::string& label) {
  const float g[] = {got.left_total,     got.right_total,    got.peak,          got.minimum,
                     got.dc_left,        got.dc_right,       got.std_left,      got.std_right,
                     got.quietest_left,  got.quietest_right, got.dynamic_left,  got.dynamic_right,
                     got.noise_left,     got.noise_right};
  const float w[] = {want.left_total,    want.right_total,    want.peak,         want.minimum,
                     want.dc_left,       want.dc_right,       want.std_left,     want.std_right,
                     want.quietest_left, want.quietest_right, want.dynamic_left, want.dynamic_right,
                     want.noise_left,    want.noise_right};
  const char* names[] = {"left_total",     "right_total",    "peak",          "minimum",
                         "dc_offset_left", "dc_offset_right", "std_left",     "std_right",
                         "quietest_left",  "quietest_right", "dynamic_left",  "dynamic_right",
                         "noise_left",     "noise_right"};
  for (int i = 0; i < 14; ++i) {
    EXPECT_NEAR(g[i], w[i], tolerance) << label << ": " << names[i];
  }
}

ProcessParams params(int channels, int block = kBlock, int duration_s = 600, int rate = kRate) {
  return {rate, channels, block, duration_s * rate};
}

using aml_test::feed;

TEST(RMS, WorkedStreams) {
  struct Case {
    const char* label;
    int channels;
    int64_t samples;
    std::function<float(int, int64_t)> signal;
    Levels want;
  };
  const Case cases[] = {
      // Blocks after the first are audible, so the floor is a full block.
      {"constant 0.5 mono", 1, 5 * kBlock + 100, [](int, int64_t) { return 0.5f; },
       {kHalfDb, -300, kHalfDb, kHalfDb, 0.5f, 0, -300, 0, kHalfDb, 0, 0, 0, kHalfDb, 0}},
      // The minimum keeps its seed 1.0, everything else has no level.
      {"zeros mono", 1, 4 * kBlock, [](int, int64_t) { return 0.0f; },
       {-300, -300, -300, 0, 0, 0, -300, 0, -300, 0, 0, 0, -300, 0}},
      // Only the short final block: no block statistics.
      {"shorter than one block", 1, 1000, [](int, int64_t) { return 0.5f; },
       {kHalfDb, -300, kHalfDb, kHalfDb, 0.5f, 0, -300, 0, -300, 0, 0, 0, -300, 0}},
      // Right -0.25: -12.04 dB; the peak and minimum span both channels.
      {"stereo 0.5 and -0.25", 2, 3 * kBlock,
       [](int c, int64_t) { return c == 0 ? 0.5f : -0.25f; },
       {kHalfDb, 2 * kHalfDb, kHalfDb, 2 * kHalfDb, 0.5f, -0.25f, -300, -300, kHalfDb,
        2 * kHalfDb, 0, 0, kHalfDb, 2 * kHalfDb}},
      // A silent channel keeps the minimum at its seed of 0 dB; the left
      // floor is re-seeded by every audible block while the right channel
      // has never been audible.
      {"stereo, right silent", 2, 3 * kBlock, [](int c, int64_t) { return c == 0 ? 0.5f : 0.0f; },
       {kHalfDb, -300, kHalfDb, 0, 0.5f, 0, -300, -300, kHalfDb, -300, 0, 0, kHalfDb, -300}},
      // Audible only in its first block: the first block never seeds the
      // noise floor.
      {"audible first block only", 1, 3 * kBlock,
       [](int, int64_t t) { return t < kBlock ? 0.5f : 0.0f; },
       {kHalfDb - 10 * std::log10(3.0f), -300, kHalfDb, kHalfDb, 0.5f / 3, 0,
        10 * std::log10(2 * 0.25f / 9), 0, kHalfDb, 0, 0, 0, -300, 0}},
  };
  for (const Case& c : cases) {
    for (const bool vectorized : {true, false}) {
      RMS rms(vectorized);
      rms.prepare(params(c.channels));
      feed(rms, c.channels, c.samples, kBlock, c.signal);
      expect_levels(read(rms), c.want, 2e-4f,
                    std::string(c.label) + (vectorized ? " (vectorized)" : " (plain)"));
    }
  }
}

TEST(RMS, BlockStatisticsOfAQuietThenLoudStream) {
  // Blocks: 0.1 (first, never a floor), 0.2, 0.05, 0.4: loudest 0.4,
  // quietest 0.05, floor the quietest audible block after the first.
  const float levels[] = {0.1f, 0.2f, 0.05f, 0.4f};
  RMS rms(true);
  rms.prepare(params(1));
  feed(rms, 1, 4 * kBlock, kBlock, [&](int, int64_t t) { return levels[t / kBlock]; });
  EXPECT_NEAR(rms.dynamic_range_left(), 20 * std::log10(0.4f / 0.05f), 1e-4);
  EXPECT_NEAR(rms.quietest_block_left(), 20 * std::log10(0.05f), 1e-4);
  EXPECT_NEAR(rms.background_noise_left(), 20 * std::log10(0.05f), 1e-4);
}

TEST(RMS, TailWindowStopsLoweringTheNoiseFloor) {
  // Each block is a little quieter than the one before, so the floor is the
  // level of the last full block before the tail window. The window is 10 s
  // above 300 s, 5 s above 30 s, else a tenth of the duration, at least 1 s.
  constexpr int kSlowRate = 8000;
  const int block = static_cast<int>(2048.0 / 44100.0 * kSlowRate);
  auto level = [](int64_t b) { return 0.5f - 1e-5f * static_cast<float>(b); };
  struct Case {
    int duration_s;
    int tail_s;
  };
  for (const Case& c : {Case{600, 10}, Case{301, 10}, Case{300, 5}, Case{31, 5}, Case{30, 3},
                        Case{25, 2}, Case{15, 1}}) {
    RMS rms(true);
    rms.prepare(params(1, block, c.duration_s, kSlowRate));
    const int64_t total = int64_t{c.duration_s} * kSlowRate;
    feed(rms, 1, total, block, [&](int, int64_t t) { return level(t / block); });
    // The last block that starts at least tail_s before the expected end.
    const int64_t last = (total - int64_t{c.tail_s} * kSlowRate) / block;
    EXPECT_NEAR(rms.background_noise_left(), 20 * std::log10(level(last)), 1e-4)
        << c.duration_s << " s";
    // The quietest block keeps following the stream into the tail.
    const int64_t last_full = total / block - 1;
    EXPECT_NEAR(rms.quietest_block_left(), 20 * std::log10(level(last_full)), 1e-4)
        << c.duration_s << " s";
  }
}

TEST(RMS, WithoutDataEveryAccessorLogsOnceAndReturnsItsDefault) {
  RMS rms(true);
  {
    // Not prepared: no channel, so nothing is computed and nothing logged.
    aml_test::StderrCapture capture;
    expect_levels(read(rms), {-300, -300, -300, -300, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0,
                  "unprepared");
    EXPECT_EQ(capture.take(), "");
  }
  rms.prepare(params(2));
  aml_test::StderrCapture capture;
  expect_levels(read(rms), {-300, -300, -300, -300, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0,
                "prepared, no samples");
  const std::string log = capture.take();
  const std::regex line(
      "\\[peltra\\]\\[NORVACORE: getOverallFeatures@am_rms\\.cpp,[0-9]+\\] Error "
      "samples_cnt_\\(0\\) <= 0 \\|\\| num_channels_\\(2\\) < 1\n");
  const auto count = std::distance(std::sregex_iterator(log.begin(), log.end(), line),
                                   std::sregex_iterator());
  EXPECT_EQ(count, 14) << log;

  const FeatureMap features = rms.get_features();
  ASSERT_EQ(features.size(), 9u);
  EXPECT_EQ(features.at(RMS_FEATURE_TOTAL)[0].values, (std::vector<float>{-300, -300}));
  EXPECT_EQ(features.at(RMS_FEATURE_PEAK)[0].values, (std::vector<float>{-300}));
  EXPECT_EQ(features.at(RMS_FEATURE_LOUDEST_BLOCK)[0].values, (std::vector<float>{0, 0}));
}

TEST(RMS, FeatureMapShapeFollowsTheChannelCount) {
  struct Case {
    int channels;
    size_t per_channel_values;
  };
  // Three channels: only channel 0 is analysed.
  for (const Case& c : {Case{1, 1}, Case{2, 2}, Case{3, 1}}) {
    RMS rms(true);
    rms.prepare(params(c.channels));
    feed(rms, c.channels, 2 * kBlock, kBlock, [](int ch, int64_t) { return 0.1f * (ch + 1); });
    const FeatureMap features = rms.get_features();
    for (int id = RMS_FEATURE_TOTAL; id <= RMS_FEATURE_BACKGROUND_NOISE; ++id) {
      ASSERT_EQ(features.at(id).size(), 1u) << c.channels << " channels, id " << id;
      const FeatureSeries& series = features.at(id)[0];
      const bool single = id == RMS_FEATURE_PEAK || id == RMS_FEATURE_MINIMUM;
      EXPECT_EQ(series.values.size(), single ? 1u : c.per_channel_values)
          << c.channels << " channels, id " << id;
      EXPECT_EQ(series.flags, 0);
      EXPECT_EQ(series.name, "");
    }
    if (c.channels != 2) {
      EXPECT_EQ(rms.right_total(), -300) << c.channels << " channels";
      EXPECT_EQ(rms.dc_offset_right(), 0) << c.channels << " channels";
    }
  }
}

TEST(RMS, ResetForgetsTheStream) {
  RMS rms(true);
  rms.prepare(params(1));
  feed(rms, 1, 3 * kBlock, kBlock, [](int, int64_t) { return 0.9f; });
  rms.reset();
  rms.prepare(params(1));
  feed(rms, 1, 3 * kBlock, kBlock, [](int, int64_t) { return 0.5f; });
  expect_levels(read(rms),
                {kHalfDb, -300, kHalfDb, kHalfDb, 0.5f, 0, -300, 0, kHalfDb, 0, 0, 0, kHalfDb, 0},
                2e-4f, "after reset");
}

TEST(RMS, VectorizedAndPlainSumsAgree) {
  // Block lengths that are and are not multiples of four, and a short
  // final block.
  std::vector<std::vector<float>> samples;
  for (unsigned seed : {7u, 8u}) {
    samples.push_back(aml_test::random_floats(7 * kBlock + 1001, seed, 0.7f));
    for (float& x : samples.back()) x += 0.01f;
  }
  for (const int block : {kBlock, 2229, 1114}) {
    RMS vectorized(true);
    RMS plain(false);
    for (RMS* rms : {&vectorized, &plain}) {
      rms->prepare(params(2, block));
      feed(*rms, 2, static_cast<int64_t>(samples[0].size()), block,
           aml_test::planar_signal(samples));
    }
    // The two differ only in the order of single-precision additions.
    expect_levels(read(vectorized), read(plain), 1e-3f, "block " + std::to_string(block));
  }
}

// The peak and the smallest non-zero magnitude are found four lanes at a
// time on the vector path: exactly what the plain scan finds, with zeros,
// NaN and a lone extreme in every lane position and in the tail.
TEST(RMS, VectorizedAndPlainExtremesAreIdentical) {
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  for (const int channels : {1, 2}) {
    for (int position = 0; position < 11; ++position) {
      std::vector<std::vector<float>> samples;
      for (int c = 0; c < channels; ++c) {
        samples.push_back(aml_test::random_floats(4 * 11 + 3, 20u + c, 0.5f));
        std::vector<float>& x = samples.back();
        x[(position + 3) % x.size()] = 0.0f;
        x[(position + 5 + c) % x.size()] = kNaN;
        x[(4 * position + c) % x.size()] = c == 0 ? 0.9f : -0.95f;
        x[(4 * position + 2) % x.size()] = c == 0 ? 1e-4f : -2e-4f;
      }
      RMS vectorized(true);
      RMS plain(false);
      for (RMS* rms : {&vectorized, &plain}) {
        rms->prepare(params(channels, 47));
        feed(*rms, channels, 47, 47, aml_test::planar_signal(samples));
      }
      const std::string label =
          std::to_string(channels) + " channels, position " + std::to_string(position);
      EXPECT_EQ(vectorized.peak(), plain.peak()) << label;
      EXPECT_EQ(vectorized.minimum(), plain.minimum()) << label;
    }
  }
}

// Feeds `blocks` blocks that cycle through `patterns` (each one block of
// planar channels), without generating samples on the way.
void feed_patterns(RMS& rms, int64_t blocks,
                   const std::vector<std::vector<std::vector<float>>>& patterns) {
  const int channels = static_cast<int>(patterns[0].size());
  const int n = static_cast<int>(patterns[0][0].size());
  std::vector<std::vector<const float*>> pointers;
  for (const auto& pattern : patterns) {
    pointers.emplace_back();
    for (const auto& channel : pattern) pointers.back().push_back(channel.data());
    pointers.back().push_back(nullptr);
  }
  for (int64_t b = 0; b < blocks; ++b) {
    rms.process(AudioBlock{channels, n, pointers[b % patterns.size()].data()});
  }
}

TEST(RMS, LongSteadyStreamReportsTheLevelsOfAShortStretch) {
  // Two alternating block patterns (so that the block spread is not zero)
  // with a DC offset, at 48 kHz: 700 s against 20 blocks. Single-precision
  // running totals lose the DC offset and the block spread over this long.
  constexpr int kRate48k = 48000;
  constexpr int kHop = 2229;
  const double pi = std::acos(-1.0);
  std::vector<std::vector<std::vector<float>>> patterns(2);
  for (int p = 0; p < 2; ++p) {
    for (int c = 0; c < 2; ++c) {
      const double amplitude = (p == 0 ? 0.3 : 0.35) * (c == 0 ? 1.0 : 0.6);
      std::vector<float> channel(kHop);
      for (int i = 0; i < kHop; ++i) {
        channel[i] = static_cast<float>((c == 0 ? 0.1 : -0.05) +
                                        amplitude * std::sin(2 * pi * 3.0 * i / kHop));
      }
      patterns[p].push_back(std::move(channel));
    }
  }
  const int64_t long_blocks = int64_t{700} * kRate48k / kHop / 2 * 2;
  for (const bool vectorized : {true, false}) {
    RMS short_stretch(vectorized);
    RMS long_stream(vectorized);
    short_stretch.prepare(params(2, kHop, 600, kRate48k));
    long_stream.prepare(params(2, kHop, 600, kRate48k));
    feed_patterns(short_stretch, 20, patterns);
    feed_patterns(long_stream, long_blocks, patterns);
    const Levels want = read(short_stretch);
    const Levels got = read(long_stream);
    const std::string label = vectorized ? "vectorized" : "plain";
    expect_levels(got, want, 0.01f, label);
    // 0.01 dB in amplitude is about 0.1 %.
    EXPECT_NEAR(got.dc_left, want.dc_left, 1e-3 * 0.1) << label;
    EXPECT_NEAR(got.dc_right, want.dc_right, 1e-3 * 0.05) << label;
  }
}

TEST(RMS, LongConstantStreamHasNoBlockSpread) {
  // Identical blocks have no spread at all, however many there are.
  std::vector<float> block(2229);
  for (size_t i = 0; i < block.size(); ++i) block[i] = 0.3f + 0.02f * static_cast<float>(i % 7);
  RMS rms(true);
  rms.prepare(params(1, 2229, 600, 48000));
  feed_patterns(rms, 15000, {{block}});
  EXPECT_EQ(rms.std_left(), -300);
  EXPECT_NEAR(rms.dc_offset_left(), 0.3f + 0.02f * 3, 1e-4);
}

}  // namespace
}  // namespace RadizIzedevuDaza
}  // namespace NORVA
