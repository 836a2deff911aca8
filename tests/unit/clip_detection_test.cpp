#include "processor/clip_detection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

constexpr int kRate = 44100;
constexpr int kBlock = 1024;  // the short hop at 44.1 kHz
const double kPi = std::acos(-1.0);
constexpr float kInf = std::numeric_limits<float>::infinity();

using Signal = aml_test::SampleFunction;

ProcessParams params(int channels, int rate = kRate, int block = kBlock) {
  return {rate, channels, block, 600 * rate};
}

// Feeds `total` samples per channel in blocks of `block`, the last one
// shorter.
void feed(ClipDetection& clip, int channels, int64_t total, const Signal& signal,
          int block = kBlock) {
  aml_test::feed(clip, channels, total, block, signal);
}

std::vector<uint64_t> every(uint64_t first, uint64_t step, uint64_t last) {
  std::vector<uint64_t> values;
  for (uint64_t v = first; v <= last; v += step) values.push_back(v);
  return values;
}

float sine_100hz(int64_t t, float amplitude) {
  return amplitude * static_cast<float>(std::sin(2 * kPi * 100.0 * t / kRate));
}

// A +-1 square wave with a half period of 50 samples.
float square_50(int64_t t) { return (t / 50) % 2 == 0 ? 1.0f : -1.0f; }

TEST(ClipDetection, MonoStreams) {
  struct Case {
    const char* label;
    int64_t samples;
    Signal signal;
    std::vector<uint64_t> positions;
    float rate;
    float peak_rate;
  };
  const Case cases[] = {
      // prev stays 0 in the first block, so every run there is entered with
      // a jump; later blocks add nothing.
      {"constant 1.0", 4 * kBlock, [](int, int64_t) { return 1.0f; }, every(0, 6, 1014),
       170.0f * 6 / 4096, 1.0f},
      // Each crest and trough sample at the extreme starts an event in the
      // first block only.
      {"100 Hz sine, peak 1.0", 4 * kBlock, [](int, int64_t t) { return sine_100hz(t, 1.0f); },
       {110, 331, 551, 772, 992}, 5.0f * 6 / 4096, -1},
      // The ceiling and floor are raised to +-0.5: nothing is near them.
      {"100 Hz sine, peak 0.3", 4 * kBlock, [](int, int64_t t) { return sine_100hz(t, 0.3f); },
       {}, 0.0f, 0.0f},
      {"zeros", 2 * kBlock, [](int, int64_t) { return 0.0f; }, {}, 0.0f, 0.0f},
      // Runs of R samples or fewer are not searched; the samples still
      // count.
      {"one block of 6 samples", 6, [](int, int64_t) { return 1.0f; }, {}, 0.0f, 1.0f},
      {"one block of 7 samples", 7, [](int, int64_t) { return 1.0f; }, {0}, 6.0f / 7, 1.0f},
  };
  for (const Case& c : cases) {
    for (const bool vectorized : {true, false}) {
      const std::string label = std::string(c.label) + (vectorized ? " (vectorized)" : " (plain)");
      ClipDetection clip(vectorized);
      clip.prepare(params(1));
      feed(clip, 1, c.samples, c.signal);
      ASSERT_EQ(clip.clip_positions().size(), 1u) << label;
      EXPECT_EQ(clip.clip_positions()[0], c.positions) << label;
      EXPECT_EQ(clip.clip_counts(),
                (std::vector<uint32_t>{static_cast<uint32_t>(c.positions.size()), 0}))
          << label;
      EXPECT_FLOAT_EQ(clip.clip_rate(), c.rate) << label;
      const std::vector<float> peaks = clip.peak_rates();
      ASSERT_EQ(peaks.size(), 2u) << label;
      if (c.peak_rate >= 0) {
        EXPECT_FLOAT_EQ(peaks[0], c.peak_rate) << label;
      }
      EXPECT_EQ(peaks[1], 0.0f) << label;
    }
  }
}

TEST(ClipDetection, SquareWaveEventsAfterTheFirstBlock) {
  // Every flat run starting at s has events at s (jump from prev), s + 38
  // and s + 44 (the sample 2R ahead is on the other level). Near the block
  // edges prev and next carry over from elsewhere, so only the middle of
  // each later block is compared.
  auto in_middle = [](uint64_t p) {
    return p >= kBlock && p % kBlock >= 50 && p % kBlock < kBlock - 50;
  };
  ClipDetection clip(true);
  clip.prepare(params(1));
  feed(clip, 1, 3 * kBlock, [](int, int64_t t) { return square_50(t); });
  std::vector<uint64_t> got;
  for (const uint64_t p : clip.clip_positions()[0]) {
    if (in_middle(p)) got.push_back(p);
  }
  std::vector<uint64_t> want;
  for (uint64_t s = 0; s < 3 * kBlock; s += 50) {
    for (const uint64_t offset : {0, 38, 44}) {
      if (in_middle(s + offset)) want.push_back(s + offset);
    }
  }
  EXPECT_EQ(got, want);
}

TEST(ClipDetection, RunLengthFollowsTheSampleRate) {
  // Seen as the spacing of the events of a constant 1.0 block.
  struct Case {
    int rate;
    uint64_t run;
  };
  for (const Case& c : {Case{44100, 6}, Case{48000, 6}, Case{96000, 13}, Case{32000, 4},
                        Case{29000, 3}, Case{22050, 3}, Case{8000, 3}}) {
    ClipDetection clip(true);
    clip.prepare(params(1, c.rate));
    feed(clip, 1, kBlock, [](int, int64_t) { return 1.0f; });
    const std::vector<uint64_t>& positions = clip.clip_positions()[0];
    ASSERT_GE(positions.size(), 2u) << c.rate << " Hz";
    EXPECT_EQ(positions[1] - positions[0], c.run) << c.rate << " Hz";
    EXPECT_EQ(positions.back(), (kBlock - 1 - c.run) / c.run * c.run) << c.rate << " Hz";
  }
}

TEST(ClipDetection, StereoPositionsSharedByBothChannelsCountOnce) {
  // The left channel is constant 1.0 (events at 0, 6, ..., 1014); the rate
  // counts the distinct positions of both channels.
  struct Case {
    const char* label;
    std::function<float(int64_t)> right;
    uint32_t right_events;
    uint32_t distinct_events;
  };
  const Case cases[] = {
      {"identical", [](int64_t) { return 1.0f; }, 170, 170},
      // At the floor instead of the ceiling, at the same positions.
      {"negated", [](int64_t) { return -1.0f; }, 170, 170},
      // Starts at 6: every right position is also a left one.
      {"silent for 6 samples", [](int64_t t) { return t < 6 ? 0.0f : 1.0f; }, 169, 170},
      // Starts at 3: 3, 9, ..., 1017, none shared.
      {"silent for 3 samples", [](int64_t t) { return t < 3 ? 0.0f : 1.0f; }, 170, 340},
      {"silent", [](int64_t) { return 0.0f; }, 0, 170},
  };
  for (const Case& c : cases) {
    for (const bool vectorized : {true, false}) {
      const std::string label = std::string(c.label) + (vectorized ? " (vectorized)" : " (plain)");
      ClipDetection clip(vectorized);
      clip.prepare(params(2));
      feed(clip, 2, kBlock, [&](int ch, int64_t t) { return ch == 0 ? 1.0f : c.right(t); });
      EXPECT_EQ(clip.clip_counts(), (std::vector<uint32_t>{170, c.right_events})) << label;
      ASSERT_EQ(clip.clip_positions().size(), 2u) << label;
      EXPECT_EQ(clip.clip_positions()[1].size(), c.right_events) << label;
      EXPECT_FLOAT_EQ(clip.clip_rate(), c.distinct_events * 6.0f / kBlock) << label;
    }
  }
}

TEST(ClipDetection, MostRecentBlockResults) {
  // "clip count" and "clip index": the events of the latest block, with
  // their offsets in that block.
  ClipDetection clip(true);
  clip.prepare(params(2));
  feed(clip, 2, kBlock, [](int ch, int64_t t) { return ch == 0 ? 1.0f : sine_100hz(t, 1.0f); });
  const FeatureMap first = clip.get_results();
  ASSERT_EQ(first.at(CLIP_FEATURE_COUNT).size(), 2u);
  ASSERT_EQ(first.at(CLIP_FEATURE_INDEX).size(), 2u);
  for (const FeatureSeries& series : first.at(CLIP_FEATURE_COUNT)) {
    EXPECT_EQ(series.name, "clip count");
    EXPECT_EQ(series.flags, 0);
  }
  EXPECT_EQ(first.at(CLIP_FEATURE_COUNT)[0].values, (std::vector<float>{170}));
  EXPECT_EQ(first.at(CLIP_FEATURE_COUNT)[1].values, (std::vector<float>{5}));
  EXPECT_EQ(first.at(CLIP_FEATURE_INDEX)[1].name, "clip index");
  EXPECT_EQ(first.at(CLIP_FEATURE_INDEX)[1].values, (std::vector<float>{110, 331, 551, 772, 992}));

  // A second block without events empties them; the totals stay.
  std::vector<float> quiet(kBlock, 0.0f);
  const float* pointers[] = {quiet.data(), quiet.data(), nullptr};
  clip.process(AudioBlock{2, kBlock, pointers});
  const FeatureMap second = clip.get_results();
  EXPECT_EQ(second.at(CLIP_FEATURE_COUNT)[0].values, (std::vector<float>{0}));
  EXPECT_TRUE(second.at(CLIP_FEATURE_INDEX)[0].values.empty());
  EXPECT_EQ(clip.clip_counts(), (std::vector<uint32_t>{170, 5}));
  EXPECT_TRUE(clip.get_features().empty());
}

TEST(ClipDetection, NothingBeforeTheFirstBlockAndAfterReset) {
  ClipDetection clip(true);
  clip.prepare(params(2));
  EXPECT_EQ(clip.clip_rate(), -1.0f);
  EXPECT_TRUE(clip.clip_counts().empty());
  EXPECT_TRUE(clip.clip_positions().empty());

  feed(clip, 2, 2 * kBlock, [](int, int64_t) { return 1.0f; });
  ASSERT_FALSE(clip.clip_counts().empty());
  clip.reset();
  EXPECT_EQ(clip.clip_rate(), -1.0f);
  EXPECT_TRUE(clip.clip_counts().empty());
  EXPECT_TRUE(clip.clip_positions().empty());

  // Positions restart from 0 after reset and prepare.
  clip.prepare(params(2));
  feed(clip, 2, kBlock, [](int, int64_t) { return 1.0f; });
  EXPECT_EQ(clip.clip_positions()[0], every(0, 6, 1014));
  EXPECT_FLOAT_EQ(clip.peak_rates()[1], 1.0f);
}

TEST(ClipDetection, HugeSamplesAreNotJudged) {
  // The amplitude guard: extremes of a million times full scale against a
  // tiny opposite extreme.
  ClipDetection clip(true);
  clip.prepare(params(1));
  feed(clip, 1, kBlock, [](int, int64_t t) { return t < 512 ? 4e6f : -0.5f; });
  EXPECT_EQ(clip.clip_counts(), (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(clip.clip_rate(), 0.0f);
  // Their samples still count as peak samples.
  EXPECT_EQ(clip.peak_rates()[0], 1.0f);
}

TEST(ClipDetection, VectorizedAndPlainPathsAgree) {
  // A noisy low tone driven into clipping at +-0.8, in blocks of several
  // lengths.
  std::mt19937 random(5);
  std::normal_distribution<float> noise(0.0f, 0.05f);
  std::vector<float> samples[2];
  for (int c = 0; c < 2; ++c) {
    samples[c].resize(20 * kBlock + 77);
    for (size_t t = 0; t < samples[c].size(); ++t) {
      const float tone = 1.2f * static_cast<float>(std::sin(2 * kPi * (37.0 + c) * t / kRate));
      samples[c][t] = std::max(-0.8f, std::min(0.8f, tone + noise(random)));
    }
  }
  for (const int block : {kBlock, 1114, 513}) {
    ClipDetection vectorized(true);
    ClipDetection plain(false);
    for (ClipDetection* clip : {&vectorized, &plain}) {
      clip->prepare(params(2, kRate, block));
      feed(
          *clip, 2, static_cast<int64_t>(samples[0].size()),
          [&](int c, int64_t t) { return samples[c][t]; }, block);
    }
    const std::string label = "block " + std::to_string(block);
    ASSERT_GT(plain.clip_counts()[0], 10u) << label;
    EXPECT_EQ(vectorized.clip_positions(), plain.clip_positions()) << label;
    EXPECT_EQ(vectorized.clip_counts(), plain.clip_counts()) << label;
    EXPECT_EQ(vectorized.clip_rate(), plain.clip_rate()) << label;
    EXPECT_EQ(vectorized.peak_rates(), plain.peak_rates()) << label;
  }
}

// The vectorized path counts peak samples against bounds derived from the
// extremes; every float within a few steps of where |extreme - x| meets
// the window must be judged as the plain distance test judges it.
TEST(ClipDetection, PeakSamplesAtTheWindowEdgesAgreeWithThePlainTest) {
  struct Case {
    const char* label;
    float ceiling;
    float floor;
  };
  const Case cases[] = {
      {"full scale", 1.0f, -1.0f},
      {"uneven extremes", 0.8373f, -0.61f},
      {"quiet (raised to +-0.5)", 0.3f, -0.2f},
      {"far above full scale", 3.7e5f, -1.9e3f},
      {"infinite ceiling", kInf, -0.9f},
  };
  constexpr int kSteps = 40;
  for (const Case& c : cases) {
    std::vector<float> block = {c.ceiling, c.floor};
    const float hi = std::max(c.ceiling, 0.5f);
    const float lo = std::min(c.floor, -0.5f);
    for (const float edge : {hi - hi * 0.1f, lo - lo * 0.1f}) {
      if (!std::isfinite(edge)) continue;
      float x = edge;
      for (int k = 0; k < kSteps; ++k) x = std::nextafter(x, -kInf);
      for (int k = 0; k < 2 * kSteps; ++k, x = std::nextafter(x, kInf)) block.push_back(x);
    }
    ClipDetection vectorized(true);
    ClipDetection plain(false);
    for (ClipDetection* clip : {&vectorized, &plain}) {
      clip->prepare(params(1, kRate, static_cast<int>(block.size())));
      feed(*clip, 1, static_cast<int64_t>(block.size()),
           [&](int, int64_t t) { return block[static_cast<size_t>(t)]; },
           static_cast<int>(block.size()));
    }
    EXPECT_EQ(vectorized.peak_rates(), plain.peak_rates()) << c.label;
    // Both edges cut through the steps: some samples are near, some not.
    const float rate = plain.peak_rates()[0];
    EXPECT_GT(rate, 0.0f) << c.label;
    EXPECT_LT(rate, 1.0f) << c.label;
  }
}

// The search position by position, as the detector defines it: prev and
// next carried from channel to channel and block to block. The detector
// skips positions that cannot start a run; it must find the same events.
std::vector<std::vector<uint64_t>> events_by_plain_search(const std::vector<float> (&samples)[2],
                                                          int block, int64_t run) {
  std::vector<std::vector<uint64_t>> events(2);
  const auto total = static_cast<int64_t>(samples[0].size());
  for (int64_t start = 0; start < total; start += block) {
    const int64_t n = std::min<int64_t>(block, total - start);
    float prev = 0.0f;
    float next = 0.0f;
    for (int c = 0; c < 2; ++c) {
      const float* x = samples[c].data() + start;
      float hi = 0.5f;
      float lo = -0.5f;
      for (int64_t i = 0; i < n; ++i) {
        hi = std::max(hi, x[i]);
        lo = std::min(lo, x[i]);
      }
      if (run >= n) continue;
      for (int64_t i = 0; i + run < n;) {
        if (start >= run) prev = i > run ? x[i - run] : x[0];
        if (i + 2 * run < n) next = x[i + 2 * run];
        const bool jumps = std::fabs(x[i] - prev) >= 0.1f || std::fabs(next - x[i + run - 1]) >= 0.1f;
        bool event = false;
        if (std::fabs(static_cast<double>(x[i]) - hi) < 1e-6) {
          bool flat = true;
          for (int64_t j = 1; j < run; ++j) flat = flat && std::fabs(x[i + j] - hi) < hi * 0.01f;
          event = flat && jumps && !(x[i] < prev);
        } else if (std::fabs(static_cast<double>(x[i]) - lo) < 1e-6) {
          bool flat = true;
          for (int64_t j = 1; j < run; ++j) flat = flat && std::fabs(x[i + j] - lo) < 0.01f;
          event = flat && jumps && x[i] <= prev;
        }
        if (event) events[c].push_back(static_cast<uint64_t>(start + i));
        i += event ? run : 1;
      }
    }
  }
  return events;
}

TEST(ClipDetection, SkippingSearchFindsTheEventsOfThePlainSearch) {
  // Plateaus at, and a hair inside, the extremes between random levels,
  // in short and odd blocks, so that runs start near block ends and the
  // neighbours carried over matter.
  std::mt19937 random(17);
  std::uniform_int_distribution<int> kind(0, 5);
  std::uniform_int_distribution<int> length(1, 12);
  std::uniform_real_distribution<float> level(-0.8f, 0.8f);
  std::vector<float> samples[2];
  for (std::vector<float>& channel : samples) {
    while (channel.size() < 30000) {
      const float values[] = {0.9f, -0.9f, 0.9f - 4e-7f, -0.9f + 4e-7f, level(random), 0.0f};
      channel.insert(channel.end(), static_cast<size_t>(length(random)), values[kind(random)]);
    }
  }
  for (const int block : {7, 64, 513, 4096}) {
    for (const bool vectorized : {true, false}) {
      ClipDetection clip(vectorized);
      clip.prepare(params(2, kRate, block));
      feed(
          clip, 2, static_cast<int64_t>(samples[0].size()),
          [&](int c, int64_t t) { return samples[c][static_cast<size_t>(t)]; }, block);
      const auto expected = events_by_plain_search(samples, block, 6);
      const std::string label = "block " + std::to_string(block);
      ASSERT_GT(expected[0].size(), 100u) << label;
      EXPECT_EQ(clip.clip_positions(), expected) << label;
    }
  }
}

TEST(ClipDetection, PathologicalStreamKeepsCountsExactAndPositionsBounded) {
  // A clipped square wave has an event every 16.7 samples: about 7.6 M
  // samples per channel give more events than the kept history holds.
  std::vector<std::vector<float>> pattern(2, std::vector<float>(kBlock * 25));
  for (size_t i = 0; i < pattern[0].size(); ++i) pattern[0][i] = pattern[1][i] = square_50(i);
  const float* pointers[] = {nullptr, nullptr, nullptr};
  ClipDetection stereo(true);
  ClipDetection mono(true);
  stereo.prepare(params(2));
  mono.prepare(params(1));
  // The pattern spans whole periods, so the blocks repeat it seamlessly.
  const int64_t blocks = 300 * 25;
  for (int64_t b = 0; b < blocks; ++b) {
    const size_t offset = static_cast<size_t>(b % 25) * kBlock;
    pointers[0] = pattern[0].data() + offset;
    pointers[1] = pattern[1].data() + offset;
    stereo.process(AudioBlock{2, kBlock, pointers});
    mono.process(AudioBlock{1, kBlock, pointers});
  }
  const uint32_t events = mono.clip_counts()[0];
  ASSERT_GT(events, ClipDetection::kMaxKeptPositions);
  EXPECT_EQ(stereo.clip_counts(), (std::vector<uint32_t>{events, events}));
  for (const auto& positions : stereo.clip_positions()) {
    EXPECT_EQ(positions.size(), ClipDetection::kMaxKeptPositions);
  }
  // Identical channels: every position counts once.
  EXPECT_EQ(stereo.clip_rate(), mono.clip_rate());
  EXPECT_FLOAT_EQ(mono.clip_rate(),
                  static_cast<float>(uint64_t{events} * 6) / static_cast<float>(blocks * kBlock));
}

}  // namespace
}  // namespace RadizIzedevuDaza
}  // namespace NORVA
