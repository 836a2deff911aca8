/*
 * Runs synthetic streams through the cutoff analyser and checks its frame bookkeeping, its summed
 * power spectra and the records derived from them. Generated noise, sines, constants or low-passed
 * noise are cut into planar blocks and handed to process; the tests then read the frame count, the
 * carried samples and the accumulated power, and call compute_results for one record per channel.
 * The analyser works on frames of 1024 samples that start 512 apart, so samples left at the end of
 * a block are carried into the next one. Because sums and carried samples persist between blocks,
 * an unrelated stream needs a new analyser or a reset. The last group of tests calls ComputeRealFc
 * directly with handmade spectra, without any stream.
 */
#include "processor/am_cutoff_freq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dravik/fft.h"
#include "processor/am_cutoff_freq_estimation.h"
#include "support/block_feeding.h"
#include "support/output_capture.h"

namespace NORVA {
namespace RadizIzedevuDaza {

// Field by field, bit for bit (NaN equals NaN).
bool operator==(const CutoffChannelResult& a, const CutoffChannelResult& b) {
  // Comparing bytes makes two NaN fields with the same bits equal, which a float comparison would
  // not, but it also tells 0.0 from -0.0. It is meaningful only while the record has no padding
  // bytes. The operator sits outside the unnamed namespace so that argument-dependent lookup finds
  // it from inside gtest's EXPECT_EQ and from std::vector's comparison.
  return std::memcmp(&a, &b, sizeof a) == 0;
}

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kBins = CutoffFreq::kBins;
constexpr int kRate = 44100;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Deterministic uniform noise in [-amplitude, amplitude).
class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed) {}
  float next(float amplitude) {
    // A linear congruential step; unsigned overflow wraps modulo 2^32 and is part of the
    // recurrence.
    state_ = state_ * 1664525u + 1013904223u;
    // Dropping the low 8 bits leaves 24, which a float holds exactly: 0 to 16777215, divided by
    // 8388608, gives 0 up to just under 2, and subtracting 1 gives -1 up to just under 1. The low
    // bits are also the least random ones of such a generator.
    return amplitude * (static_cast<float>(state_ >> 8) / 8388608.0f - 1.0f);
  }

 private:
  uint32_t state_;
};

// Gives a new analyser on which prepare has already run, with empty sums. `block_size` is the size
// announced to prepare; tests may feed shorter blocks, and one of them deliberately feeds longer
// ones.
std::unique_ptr<CutoffFreq> prepared(int sample_rate, int channels, int block_size) {
  auto analyser = std::make_unique<CutoffFreq>();
  analyser->prepare(ProcessParams{sample_rate, channels, block_size, 0});
  return analyser;
}

// Feeds one block of planar samples (every channel the same length).
void feed(CutoffFreq& analyser, const std::vector<std::vector<float>>& channels, int is_last) {
  // The pointers refer to the caller's vectors without a copy, so those must stay alive until
  // process returns. The trailing null matches the pointer array that for_each_block delivers. At
  // least one channel is required, since channels[0] supplies the block length.
  std::vector<const float*> pointers;
  for (const auto& channel : channels) pointers.push_back(channel.data());
  pointers.push_back(nullptr);
  AudioBlock block;
  block.num_channels = static_cast<int32_t>(channels.size());
  block.num_samples = static_cast<int32_t>(channels[0].size());
  block.channels = pointers.data();
  analyser.process(block, is_last);
}

// Feeds a mono signal the way the engine does: full blocks, then the rest
// as the last block.
void feed_stream(CutoffFreq& analyser, const std::vector<float>& signal, int block_size) {
  aml_test::for_each_block(
      1, static_cast<int64_t>(signal.size()), block_size,
      [&signal](int, int64_t t) { return signal[static_cast<size_t>(t)]; },
      [&](float* const* channels, int n) {
        // A block counts as the last one only when it is shorter than `block_size`. A signal whose
        // length is an exact multiple therefore ends without a last block, and its tail is not
        // padded: 4 * 2048 samples give four ordinary blocks, while 3 * 2048 + 100 end in a last
        // block of 100.
        analyser.process(AudioBlock{1, n, channels}, n < block_size ? 1 : 0);
      });
}

// Fraction of the total power in bins `first` to `last`, both included. The sums are kept in
// double so that 513 float terms of very different size add up without noticeable rounding. With
// zero total power the result is NaN, which fails a greater-than check.
float share_of_power(const std::vector<float>& power, int first, int last) {
  double part = 0.0;
  double total = 0.0;
  for (int k = 0; k < static_cast<int>(power.size()); ++k) {
    total += power[k];
    if (k >= first && k <= last) part += power[k];
  }
  return static_cast<float>(part / total);
}

// An ordinary block gives 1 + (held - 1024) / 512 frames, rounded down, and none below 1024
// samples: 2229 held give 1 + 2 = 3 frames, covering 2048 samples and advancing by 3 * 512 = 1536.
// A last block gives held / 512 frames, rounded to nearest, and may be filled up with zeros: 700
// held give 1 frame, while 768 give 1.5, hence 2. The advance never exceeds the samples held,
// which is why 2047 advances by 2047 and not by 4 * 512 = 2048.
TEST(PlanFrames, OrdinaryAndLastBlocks) {
  struct Case {
    int held;
    bool is_last;
    FramePlan plan;  // frames, take, advance, gathered
  };
  const Case cases[] = {
      {1023, false, {0, 0, 0, 0}},
      {1024, false, {1, 1024, 512, 1024}},
      {2048, false, {3, 2048, 1536, 2048}},        // 44.1 kHz, first block: 512 stay
      {2560, false, {4, 2560, 2048, 2560}},        // later blocks
      {2229, false, {3, 2048, 1536, 2048}},        // 48 kHz, first block: 693 stay
      {693 + 2229, false, {4, 2560, 2048, 2560}},  // second block: 874 stay
      {700, true, {1, 700, 512, 1024}},            // 188 stay, 324 zeros
      {256, true, {1, 256, 256, 1024}},            // 768 zeros
      {255, true, {0, 0, 0, 0}},
      {767, true, {1, 767, 512, 1024}},
      {768, true, {2, 768, 768, 1536}},  // halves round up
      {2047, true, {4, 2047, 2047, 2560}},
  };
  for (const Case& c : cases) {
    const FramePlan plan = plan_frames(c.held, c.is_last);
    EXPECT_EQ(plan.frames, c.plan.frames) << c.held << (c.is_last ? " last" : "");
    EXPECT_EQ(plan.take, c.plan.take) << c.held << (c.is_last ? " last" : "");
    EXPECT_EQ(plan.advance, c.plan.advance) << c.held << (c.is_last ? " last" : "");
    EXPECT_EQ(plan.gathered, c.plan.gathered) << c.held << (c.is_last ? " last" : "");
  }
}

TEST(CutoffFreq, FramesAndCarriedSamplesPerBlock) {
  struct Case {
    const char* name;
    int sample_rate;
    int block_size;
    std::vector<int> frame_counts;  // after each block
    std::vector<int> held;
  };
  const Case cases[] = {
      {"44.1 kHz, blocks of 2048", 44100, 2048, {3, 7, 11}, {512, 512, 512}},
      {"48 kHz, blocks of 2229", 48000, 2229, {3, 7}, {693, 874}},
  };
  for (const Case& c : cases) {
    const auto owner = prepared(c.sample_rate, 2, c.block_size);
    CutoffFreq& analyser = *owner;
    Noise noise(1);
    for (std::size_t b = 0; b < c.frame_counts.size(); ++b) {
      std::vector<float> left(c.block_size), right(c.block_size);
      for (int i = 0; i < c.block_size; ++i) left[i] = right[i] = noise.next(0.5f);
      feed(analyser, {left, right}, 0);
      for (int channel = 0; channel < 2; ++channel) {
        EXPECT_EQ(analyser.frame_count(channel), c.frame_counts[b]) << c.name << " block " << b;
        EXPECT_EQ(analyser.held_samples(channel), c.held[b]) << c.name << " block " << b;
        EXPECT_EQ(analyser.accumulated_power(channel).size(), static_cast<std::size_t>(kBins));
      }
    }
  }
}

// |DFT|^2 of one Hamming-windowed frame (divisor 1023), computed plainly in
// double precision from the frame's first `length` samples and zeros.
std::vector<double> reference_power(const std::vector<float>& samples, int offset) {
  // Positions past the end of the samples keep this zero, which reproduces the padding of a short
  // last frame.
  std::vector<double> framed(1024, 0.0);
  for (int i = 0; i < 1024 && offset + i < static_cast<int>(samples.size()); ++i) {
    const double w = 0.54 - 0.46 * std::cos(2.0 * kPi * i / 1023.0);
    // The windowed sample is rounded to float before the transform, so the reference starts from
    // single-precision input; the sums below stay in double.
    framed[i] = static_cast<float>(w * samples[offset + i]);
  }
  std::vector<double> power(kBins);
  for (int k = 0; k < kBins; ++k) {
    double re = 0.0;
    double im = 0.0;
    for (int i = 0; i < 1024; ++i) {
      // Taking k * i modulo 1024 leaves the angle's sine and cosine unchanged, as whole turns drop
      // out, and keeps the argument below one turn where they are most accurate.
      const double angle =
          -2.0 * kPi * static_cast<double>((static_cast<int64_t>(k) * i) % 1024) / 1024.0;
      re += framed[i] * std::cos(angle);
      im += framed[i] * std::sin(angle);
    }
    power[k] = re * re + im * im;
  }
  return power;
}

// Covers streams of at most one frame, where the whole spectrum can be checked against the plain
// transform. A 700-sample tail is padded with 324 zeros, yet advances by 512, so 188 samples
// remain held.
TEST(CutoffFreq, ShortStreamsAreWindowedAndPaddedWithZeros) {
  struct Case {
    const char* name;
    int length;
    int is_last;
    int frames;
    int held;
  };
  const Case cases[] = {
      {"700-sample tail: 324 zeros", 700, 1, 1, 188},
      {"256-sample tail: 768 zeros", 256, 1, 1, 0},
      {"255-sample tail: no frame", 255, 1, 0, 255},
      {"1024-sample block: one frame, 512 kept", 1024, 0, 1, 512},
  };
  for (const Case& c : cases) {
    // A constant with a slow wave on top, so that bin 0 shows the window's
    // sum and the other bins its shape.
    std::vector<float> samples(c.length);
    for (int i = 0; i < c.length; ++i) {
      samples[i] = 0.5f + 0.25f * static_cast<float>(std::sin(0.037 * i));
    }
    const auto owner = prepared(44100, 1, 2048);
    CutoffFreq& analyser = *owner;
    feed(analyser, {samples}, c.is_last);
    EXPECT_EQ(analyser.frame_count(0), c.frames) << c.name;
    EXPECT_EQ(analyser.held_samples(0), c.held) << c.name;
    if (c.frames == 0) {
      // Without a completed frame the spectrum is an empty vector, not 513 zeros, so there is
      // nothing to compare bin by bin.
      EXPECT_TRUE(analyser.accumulated_power(0).empty()) << c.name;
      continue;
    }
    const std::vector<double> expected = reference_power(samples, 0);
    const std::vector<float>& power = analyser.accumulated_power(0);
    ASSERT_EQ(power.size(), static_cast<std::size_t>(kBins)) << c.name;
    for (int k = 0; k < kBins; ++k) {
      // The tolerance is absolute and scaled by bin 0, the strongest bin because the signal has a
      // large constant part. A tolerance relative to the bin itself would be too strict for the
      // weak ones, where float rounding dominates.
      ASSERT_NEAR(power[k], expected[k], 1e-5 * expected[0]) << c.name << ", bin " << k;
    }
  }
}

// A sine with a whole number of cycles per 1024 samples lands on a bin centre. A Hamming window
// then spreads it to the two neighbours with about 0.23 / 0.54 = 0.43 of the amplitude, or 0.18 of
// the power. The centre is thus about 5.5 times stronger than a neighbour, which leaves room above
// the required factor of 3.
TEST(CutoffFreq, BinCentredSineStaysInItsMainLobe) {
  for (const int bin : {5, 100, 300}) {
    std::vector<float> sine(20 * 2048);
    for (std::size_t i = 0; i < sine.size(); ++i) {
      sine[i] = static_cast<float>(std::sin(2.0 * kPi * bin * static_cast<double>(i) / 1024.0));
    }
    const auto owner = prepared(44100, 1, 2048);
    CutoffFreq& analyser = *owner;
    feed_stream(analyser, sine, 2048);
    const std::vector<float>& power = analyser.accumulated_power(0);
    EXPECT_GT(share_of_power(power, bin - 1, bin + 1), 0.9999f) << "bin " << bin;
    EXPECT_GT(power[bin], 3.0f * power[bin - 1]) << "bin " << bin;
    EXPECT_GT(power[bin], 3.0f * power[bin + 1]) << "bin " << bin;
  }
}

TEST(CutoffFreq, SilenceGivesZeroPowerAndTheNoSignalRecord) {
  const auto owner = prepared(44100, 1, 2048);
  CutoffFreq& analyser = *owner;
  feed_stream(analyser, std::vector<float>(4 * 2048, 0.0f), 2048);
  // 8192 samples without a last block give 1 + (8192 - 1024) / 512 = 15 frames: 3 from the first
  // block and 4 from each of the other three.
  EXPECT_EQ(analyser.frame_count(0), 15);
  // Silent frames are counted and summed like others, so the spectrum holds 513 zeros. That
  // differs from the empty spectrum of a channel without frames, which keeps its record and logs
  // an error.
  EXPECT_EQ(analyser.accumulated_power(0), std::vector<float>(kBins, 0.0f));
  const CutoffChannelResult result = analyser.compute_results().at(0);
  EXPECT_EQ(result.cutoff_frequency, 0.0f);
  EXPECT_EQ(result.confidence, 0.0f);
  EXPECT_TRUE(std::isnan(result.band_roughness));
  EXPECT_EQ(result.spectral_centroid, -1.0f);
  EXPECT_EQ(result.speaker_gain_200hz, 0.0f);
}

// The 99 % point of the excess over the top bin, scanned plainly.
float frequency_99(const std::vector<float>& power, int frames, int sample_rate) {
  // Twice the frame count times the sample rate turns summed power into the mean level per frame,
  // the same scale that the level test of ComputeRealFc uses.
  const float divisor =
      (static_cast<float>(frames) + static_cast<float>(frames)) * static_cast<float>(sample_rate);
  std::vector<float> level(power.size());
  for (std::size_t k = 0; k < power.size(); ++k) level[k] = 10.0f * std::log10(power[k] / divisor);
  const float floor = level.back();
  std::vector<float> excess(1, 0.0f);
  // Entry k of `excess` holds the sum over bins 0 to k - 1. The terms are never negative, so the
  // sums do not fall and the search below stops at the last entry at the latest. If all 487 bins
  // had the same excess, 99 % would be 482.13 bins and the search would stop at k = 483.
  for (int j = 0; j < 487; ++j)
    excess.push_back(excess.back() + (std::max(level[j], floor) - floor));
  int k99 = 0;
  while (excess[k99] < excess.back() * 0.99f) ++k99;
  return static_cast<float>(sample_rate) * static_cast<float>(k99) / 1024.0f;
}

// A flat spectrum has no drop to confirm, so the estimate takes its fallback path with confidence
// 0. The frequency is compared exactly, which works because both sides pick a whole bin and
// convert it in the same way. The expected centroid is the middle of the band, 22050 / 2 = 11025
// Hz, with a margin for the randomness of the noise.
TEST(CutoffFreq, WhiteNoiseFallsBackToThe99PercentPoint) {
  Noise noise(7);
  std::vector<float> signal(5 * 44100);
  for (float& sample : signal) sample = noise.next(0.5f);
  const auto owner = prepared(44100, 1, 2048);
  CutoffFreq& analyser = *owner;
  feed_stream(analyser, signal, 2048);

  const std::vector<CutoffChannelResult> first = analyser.compute_results();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].confidence, 0.0f) << "no confirmed drop";
  EXPECT_EQ(first[0].cutoff_frequency,
            frequency_99(analyser.accumulated_power(0), analyser.frame_count(0), 44100));
  EXPECT_NEAR(first[0].spectral_centroid, 11025.0f, 200.0f) << "centroid of a flat spectrum";

  // A second call on unchanged sums must not alter them or add a frame twice; any such side effect
  // would show in the bytes of the record.
  const std::vector<CutoffChannelResult> second = analyser.compute_results();
  EXPECT_EQ(std::memcmp(first.data(), second.data(), sizeof(CutoffChannelResult)), 0)
      << "repeated calls give identical records";
}

// Noise with a flat spectrum up to `edge_hz` and `floor_db` below it above,
// made by one inverse transform of 65536 points and repeated.
std::vector<float> low_passed_noise(int sample_rate, float edge_hz, float floor_db, int periods) {
  constexpr int kSize = 65536;
  dravik::FFT<float> fft;
  fft.init(kSize, 0, 1);
  // Interleaved real and imaginary parts of bins 0 to 32768, hence 65536 + 2 floats. The loop
  // leaves bin 0 and the Nyquist bin at zero, so the signal has no constant part.
  std::vector<float> bins(kSize + 2, 0.0f);
  Noise phase(3);
  const float floor = std::pow(10.0f, floor_db / 20.0f);
  for (int k = 1; k < kSize / 2; ++k) {
    const float hz = static_cast<float>(k) * sample_rate / kSize;
    const float magnitude = hz < edge_hz ? 1.0f : floor;
    // Random phases in [-pi, pi) spread the energy over the period; equal phases would pile it up
    // into one sharp pulse.
    const double angle = kPi * phase.next(1.0f);
    bins[2 * k] = magnitude * static_cast<float>(std::cos(angle));
    bins[2 * k + 1] = magnitude * static_cast<float>(std::sin(angle));
  }
  std::vector<float> period(kSize);
  fft.inverse(bins.data(), period.data());
  float peak = 0.0f;
  for (const float sample : period) peak = std::max(peak, std::fabs(sample));
  std::vector<float> signal;
  for (int p = 0; p < periods; ++p) {
    // Scaling by the measured peak puts the maximum at 0.5 whatever factor the inverse transform
    // applies. One inverse transform describes a periodic signal, so the copies join without a
    // jump that would add energy above the edge.
    for (const float sample : period) signal.push_back(0.5f * sample / peak);
  }
  return signal;
}

// The tolerance is three bins: 3 * 44100 / 1024 = 129 Hz, or 141 Hz at 48 kHz. The floor lies 45
// dB below the pass band. Four periods are 262144 samples, which divide evenly into blocks of 2048
// but leave a short last block of 1351 with blocks of 2229.
TEST(CutoffFreq, SteepLowPassOverAFlatFloorIsFoundWithConfidence) {
  struct Case {
    int sample_rate;
    int block_size;
    float edge_hz;
  };
  for (const Case& c :
       {Case{44100, 2048, 16000.0f}, Case{48000, 2229, 16000.0f}, Case{44100, 2048, 11000.0f}}) {
    const auto owner = prepared(c.sample_rate, 1, c.block_size);
    CutoffFreq& analyser = *owner;
    feed_stream(analyser, low_passed_noise(c.sample_rate, c.edge_hz, -45.0f, 4), c.block_size);
    const CutoffChannelResult result = analyser.compute_results().at(0);
    EXPECT_EQ(result.confidence, 1.0f) << c.sample_rate << " Hz, edge " << c.edge_hz;
    EXPECT_NEAR(result.cutoff_frequency, c.edge_hz, 3.0f * c.sample_rate / 1024.0f)
        << c.sample_rate << " Hz, edge " << c.edge_hz;
  }
}

TEST(CutoffFreq, HighSampleRatesLoseNoSamples) {
  // At 400 kHz a long block is 18575 samples, more than 16000 minus the
  // carried overlap; at 2 MHz it is 92879.
  for (const int sample_rate : {400000, 2000000}) {
    // The same duration as 2048 samples at 44.1 kHz, rounded down; at 48 kHz this rule gives the
    // 2229 used elsewhere.
    const int block_size = static_cast<int>(2048.0 / 44100.0 * sample_rate);
    const auto owner = prepared(sample_rate, 1, block_size);
    CutoffFreq& analyser = *owner;
    Noise noise(5);
    std::vector<float> block(block_size);
    int frames = 0;
    int held = 0;
    for (int b = 0; b < 3; ++b) {
      for (float& sample : block) sample = noise.next(0.5f);
      feed(analyser, {block}, 0);
      // A running model of the analyser's bookkeeping, built on plan_frames, whose results have a
      // test of their own. At 400 kHz the first block gives 35 frames and advances by 17920, so
      // 18575 - 17920 = 655 samples are carried. Any sample dropped on the way in would make the
      // two counts drift apart.
      const FramePlan plan = plan_frames(held + block_size, false);
      frames += plan.frames;
      held += block_size - plan.advance;
    }
    EXPECT_EQ(analyser.frame_count(0), frames) << sample_rate;
    EXPECT_EQ(analyser.held_samples(0), held) << sample_rate;
    EXPECT_EQ(analyser.compute_results().at(0).confidence, 0.0f) << sample_rate;
  }
}

// Frames are read partly from the carried samples and partly in place from
// the block, and a block's last frame is summed with the channel's next one
// or when the spectrum is read: however a stream is cut, and whenever it is
// read, the sums are the same bit for bit.
TEST(CutoffFreq, SpectrumDoesNotDependOnHowTheStreamIsCut) {
  struct Case {
    const char* name;
    std::vector<int> block_sizes;  // repeated to the end; the rest is the last block
    bool read_after_each_block;
  };
  const Case cases[] = {
      {"1", {1}, false},
      {"7", {7}, false},
      {"511", {511}, false},
      {"512", {512}, false},
      {"513", {513}, false},
      {"1023", {1023}, false},
      {"1024", {1024}, false},
      {"1025", {1025}, false},
      {"varied", {3000, 1, 700, 5000, 256, 1536}, false},
      {"varied, read after each block", {3000, 1, 700, 5000, 256, 1536}, true},
  };
  constexpr int kLength = 20000;
  Noise noise(9);
  std::vector<float> signal(kLength);
  for (float& sample : signal) sample = noise.next(0.5f);
  const auto reference = prepared(kRate, 1, 4096);
  // Blocks of 4096 end with a last block of 3616 samples. In total there are 39 frames and 32
  // samples remain held, and the other ways of cutting must reach the same numbers.
  feed_stream(*reference, signal, 4096);
  const std::vector<float> want = reference->accumulated_power(0);
  for (const Case& c : cases) {
    const auto owner = prepared(kRate, 1, 5000);
    CutoffFreq& analyser = *owner;
    int start = 0;
    for (std::size_t b = 0; start < kLength; ++b) {
      const int size = std::min(c.block_sizes[b % c.block_sizes.size()], kLength - start);
      // The end is marked by position, not by a short block, because with sizes such as 1 the
      // final block is as long as the others. Without the mark the final zero-padded or rounded
      // frame count could differ from the reference.
      const bool last = start + size == kLength;
      feed(analyser,
           {std::vector<float>(signal.begin() + start, signal.begin() + start + size)},
           last ? 1 : 0);
      start += size;
      // The result is dropped on purpose: reading the spectrum in mid-stream forces a frame that
      // is still waiting to be summed, and that must not change the later sums.
      if (c.read_after_each_block) analyser.compute_results();
    }
    EXPECT_EQ(analyser.frame_count(0), reference->frame_count(0)) << c.name;
    EXPECT_EQ(analyser.held_samples(0), reference->held_samples(0)) << c.name;
    const std::vector<float>& power = analyser.accumulated_power(0);
    ASSERT_EQ(power.size(), want.size()) << c.name;
    // Bit equality demands the same order of float additions as in the reference; a tolerance
    // would hide a change in how frames are grouped.
    EXPECT_EQ(0, std::memcmp(power.data(), want.data(), want.size() * sizeof(float))) << c.name;
    EXPECT_EQ(analyser.compute_results(), reference->compute_results()) << c.name;
  }
}

// The announced size is 2048, but blocks of 40000 and 30000 arrive. The first gives 77 frames and
// carries 40000 - 77 * 512 = 576 samples. The last then holds 30576, rounds to 60 frames and
// advances by all of them, since 60 * 512 = 30720 is more than is held, so nothing remains.
TEST(CutoffFreq, BlocksLongerThanPreparedAreStillAnalysed) {
  const auto owner = prepared(44100, 1, 2048);
  CutoffFreq& analyser = *owner;
  feed(analyser, {std::vector<float>(40000, 0.25f)}, 0);
  EXPECT_EQ(analyser.frame_count(0), plan_frames(40000, false).frames);
  feed(analyser, {std::vector<float>(30000, 0.25f)}, 1);
  EXPECT_EQ(analyser.held_samples(0), 0);
}

TEST(CutoffFreq, HostileSamplesGiveValuesNotCrashes) {
  struct Case {
    const char* name;
    float value;
    int every;
  };
  for (const Case& c : {Case{"NaN everywhere", kNaN, 1}, Case{"one NaN", kNaN, 100000},
                        Case{"+inf everywhere", kInf, 1}, Case{"one -inf", -kInf, 100000},
                        Case{"largest float", std::numeric_limits<float>::max(), 1}}) {
    Noise noise(11);
    std::vector<float> signal(3 * 2048 + 100);
    for (std::size_t i = 0; i < signal.size(); ++i) {
      // With `every` at 1 both remainders are 0 and all samples are replaced; with 100000, more
      // than the 6244 samples of the signal, only sample 7 is.
      signal[i] = (i % c.every == 7 % c.every) ? c.value : noise.next(0.5f);
    }
    const auto owner = prepared(44100, 1, 2048);
    CutoffFreq& analyser = *owner;
    feed_stream(analyser, signal, 2048);
    const CutoffChannelResult result = analyser.compute_results().at(0);
    EXPECT_TRUE(std::isfinite(result.cutoff_frequency)) << c.name;
    EXPECT_TRUE(result.confidence == 0.0f || result.confidence == 1.0f) << c.name;
  }
}

// Preparing again with more channels extends the analyser without disturbing a stream in progress,
// whereas reset drops the samples and sums but keeps the number of channels. The 3000 samples fed
// give 4 frames, which advance by 2048 and leave 952 held.
TEST(CutoffFreq, ResetClearsAndPrepareKeepsExistingChannels) {
  const auto owner = prepared(44100, 1, 2048);
  CutoffFreq& analyser = *owner;
  feed(analyser, {std::vector<float>(3000, 0.25f)}, 0);
  // A copy, not a reference, so that the comparison after the second prepare is made against the
  // earlier values.
  const std::vector<float> power = analyser.accumulated_power(0);
  analyser.compute_results();

  analyser.prepare(ProcessParams{44100, 2, 2048, 0});
  EXPECT_EQ(analyser.accumulated_power(0), power) << "channel 0 kept";
  EXPECT_EQ(analyser.held_samples(0), 3000 - 2048);
  EXPECT_TRUE(analyser.accumulated_power(1).empty()) << "channel 1 new";
  EXPECT_EQ(analyser.frame_count(1), 0);

  analyser.reset();
  for (int channel = 0; channel < 2; ++channel) {
    EXPECT_TRUE(analyser.accumulated_power(channel).empty()) << channel;
    EXPECT_EQ(analyser.frame_count(channel), 0) << channel;
    EXPECT_EQ(analyser.held_samples(channel), 0) << channel;
  }
  // The capture has to start before compute_results, which writes the message, and is taken before
  // the assertions run.
  aml_test::StderrCapture capture;
  const std::vector<CutoffChannelResult> results = analyser.compute_results();
  const std::string log = capture.take();
  ASSERT_EQ(results.size(), 2u);
  // A record was computed for channel 0 before the reset. As an empty spectrum leaves a record as
  // it is, zeros here show that the reset cleared the old one too.
  EXPECT_EQ(results[0], CutoffChannelResult{}) << "zeros after a reset";
  EXPECT_NE(log.find("Error:ComputeRealFc data is empty"), std::string::npos) << log;
}

TEST(ComputeRealFc, SilenceGivesTheNoSignalValues) {
  CutoffChannelResult result{};
  ComputeRealFc(std::vector<float>(kBins, 0.0f), 12, kRate, result);
  EXPECT_EQ(result.cutoff_frequency, 0.0f) << "rel_left";
  EXPECT_EQ(result.confidence, 0.0f) << "rel_left_conf";
  EXPECT_TRUE(std::isnan(result.band_roughness)) << "band_std_left";
  EXPECT_EQ(result.spectral_centroid, -1.0f) << "f_centroid_left";
  EXPECT_EQ(result.speaker_gain_200hz, 0.0f) << "spkr_gain_200hz";
  EXPECT_EQ(result.speaker_gain_150hz, 0.0f) << "spkr_gain_150hz";
  EXPECT_EQ(result.speaker_gain_100hz, 0.0f) << "spkr_gain_100hz";
}

TEST(ComputeRealFc, EmptySpectrumIsLoggedAndKeepsTheRecord) {
  // Seven different non-zero values, so that a write to any one field would show in the comparison
  // below.
  CutoffChannelResult result{1, 2, 3, 4, 5, 6, 7};
  aml_test::StderrCapture capture;
  ComputeRealFc({}, 0, kRate, result);
  const std::string log = capture.take();
  // The start and the end of the log line are matched separately, which leaves the text between
  // the comma and the closing bracket open.
  EXPECT_NE(log.find("[NORVACORE: ComputeRealFc@am_cutoff_freq.cpp,"), std::string::npos)
      << log;
  EXPECT_NE(log.find("] Error:ComputeRealFc data is empty\n"), std::string::npos) << log;
  EXPECT_EQ(result, (CutoffChannelResult{1, 2, 3, 4, 5, 6, 7}));
}

TEST(ComputeRealFc, LevelsAreTheMeanFramePowerOver2Fs) {
  // Powers that give -40 dB below 16 kHz and -100 dB above for 8 frames:
  // the steep case of estimate_cutoff, through the level conversion.
  std::vector<float> level(kBins, -100.0f);
  // The level stays at -40 dB up to bin 370, then falls by 10 dB per bin: -50 dB at bin 371 and
  // -100 dB from bin 376 on.
  for (int k = 0; k < kBins; ++k)
    level[k] = std::max(-40.0f - 10.0f * std::max(k - 370, 0), -100.0f);
  std::vector<float> power(kBins);
  // The inverse of the level conversion for 8 frames: 2 * 8 * 44100 = 705600, so a level of -40 dB
  // becomes a summed power of 70.56. ComputeRealFc must be given the same 8 frames to arrive back
  // at these levels.
  const float scale = 2.0f * 8.0f * kRate;
  for (int k = 0; k < kBins; ++k) power[k] = scale * std::pow(10.0f, level[k] / 10.0f);
  CutoffChannelResult result{};
  ComputeRealFc(power, 8, kRate, result);
  const CutoffEstimate expected =
      estimate_cutoff(level, kRate, 1024, 5000.0f, 6.5f, 6, 20, 2.0f, 20.0f);
  EXPECT_EQ(expected.confidence, 1.0f);
  // Compared with a small tolerance because the trip through pow and log10 in float does not
  // return exactly the same levels.
  EXPECT_NEAR(result.cutoff_frequency, expected.frequency, 1e-2f);
  EXPECT_EQ(result.confidence, 1.0f);
  EXPECT_GT(result.band_roughness, 0.0f) << "the band with the drop is rough";
  EXPECT_GT(result.spectral_centroid, 0.0f);
}

TEST(ComputeRealFc, HostileSpectraGiveValuesNotCrashes) {
  const std::vector<float> spectra[] = {
      std::vector<float>(kBins, kNaN),
      std::vector<float>(kBins, kInf),
      std::vector<float>(kBins, std::numeric_limits<float>::max()),
      std::vector<float>(kBins, std::numeric_limits<float>::denorm_min()),
  };
  for (const std::vector<float>& power : spectra) {
    CutoffChannelResult result{};
    ComputeRealFc(power, 3, kRate, result);
    EXPECT_TRUE(result.confidence == 0.0f || result.confidence == 1.0f) << power[0];
    // Only NaN is ruled out here, so an infinite frequency would pass; the test that feeds hostile
    // samples through a stream asks for a finite one.
    EXPECT_FALSE(std::isnan(result.cutoff_frequency)) << power[0];
  }
  // No frames and no sample rate: every level and bin position is NaN.
  CutoffChannelResult result{};
  ComputeRealFc(std::vector<float>(kBins, 1.0f), 0, 0, result);
  EXPECT_EQ(result.confidence, 0.0f);
}

}  // namespace
}  // namespace RadizIzedevuDaza
}  // namespace NORVA
