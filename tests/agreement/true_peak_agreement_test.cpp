// The true peak agrees with libebur128's on generated programmes.
#include <audio_metrics_lite/RadizIzedevuDaza.h>

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "facade/facade_test_support.h"

namespace {

using NORVA::RadizIzedevuDaza::RadizIzedevuDaza;

constexpr int kOk = NORVA::RadizIzedevuDaza::OK_AUDIO_METRICS_LITE;
constexpr double kPi = 3.14159265358979323846;
constexpr int kChannels = 2;
constexpr int kMaxBlock = 4096;
// Gives 66150 frames at 44.1 kHz, 72000 at 48 kHz and 144000 at 96 kHz.
constexpr double kSeconds = 1.5;

// Interleaved stereo frames.
using Frames = std::vector<float>;

// Chords of a few partials over coloured noise, the level moving by 20 dB,
// the right channel partly decorrelated.
Frames music(int sample_rate) {
  // The fixed seed makes every run draw the same noise, so a disagreement can be reproduced.
  std::mt19937 generator(5);
  std::normal_distribution<double> white(0.0, 1.0);
  const int frames = static_cast<int>(kSeconds * sample_rate);
  Frames samples(static_cast<std::size_t>(frames) * kChannels);
  double coloured[kChannels] = {0.0, 0.0};
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / sample_rate;
    // The exponent runs between 0 and -1, so the gain moves between 1 and 0.1, returning to full
    // level every 0.625 s.
    const double level = std::pow(10.0, -std::fabs(std::sin(2.0 * kPi * 0.8 * t)));
    for (int c = 0; c < kChannels; ++c) {
      // One-pole low-pass whose weights add up to 1. Each channel keeps its own state and takes
      // its own draws, which makes the noise differ between left and right.
      coloured[c] = 0.9 * coloured[c] + 0.1 * white(generator);
      double tone = 0.0;
      for (double f : {196.0, 246.9, 293.7, 1568.0, 5274.0}) {
        // The right channel's partials are 0.1% sharper and drift away from the left's. Adding f
        // as a phase keeps the partials from all starting at zero, and dividing by their number
        // holds the sum within 1.
        tone += std::sin(2.0 * kPi * f * t * (1.0 + 0.001 * c) + f) / 5.0;
      }
      samples[static_cast<std::size_t>(i) * kChannels + c] =
          static_cast<float>(0.95 * level * (0.8 * tone + 0.6 * coloured[c]));
    }
  }
  return samples;
}

// Loud, bright and hard-limited at -1 dBFS: a master whose samples sit on
// the ceiling while the waveform between them goes over it.
Frames limited(int sample_rate) {
  Frames samples = music(sample_rate);
  const int frames = static_cast<int>(samples.size()) / kChannels;
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / sample_rate;
    for (int c = 0; c < kChannels; ++c) {
      float& s = samples[static_cast<std::size_t>(i) * kChannels + c];
      const double bright = 0.4 * std::sin(2.0 * kPi * 7019.0 * t + c);
      // The gain of 2.5 drives the signal into the clamp: 0.5 with no bright part becomes 1.25 and
      // is cut to 0.891, which is about -1 dBFS.
      s = static_cast<float>(std::clamp(2.5 * s + bright, -0.891, 0.891));
    }
  }
  return samples;
}

// Bursts of coloured noise with sharp attacks, and quarter-rate tone bursts
// whose crests fall between samples.
Frames bursts(int sample_rate) {
  std::mt19937 generator(9);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  const int frames = static_cast<int>(kSeconds * sample_rate);
  Frames samples(static_cast<std::size_t>(frames) * kChannels);
  double coloured = 0.0;
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / sample_rate;
    coloured = 0.7 * coloured + 0.3 * uniform(generator);
    // Runs from 0 to 1 in each quarter second, so the envelope jumps back to 1 and then decays to
    // about e^-12: six attacks in 1.5 s.
    const double phase = std::fmod(t, 0.25) / 0.25;
    const double envelope = std::exp(-12.0 * phase);
    for (int c = 0; c < kChannels; ++c) {
      // The right tone is sampled only at 45 degrees from its crests, so its samples are 0.707 of
      // the crest, about 3 dB below it. Its first sample, near 0.566, exceeds the left channel's
      // bound of 0.5 and sets the sample peak.
      const double value = c == 0 ? 0.5 * envelope * coloured
                                  : 0.8 * envelope * std::sin(kPi / 2.0 * i + kPi / 4.0);
      samples[static_cast<std::size_t>(i) * kChannels + c] = static_cast<float>(value);
    }
  }
  return samples;
}

// Returns one peak per channel, or an empty vector if no state could be made; the caller's size
// check then stops the test.
std::vector<double> libebur128_true_peaks(const Frames& samples, int sample_rate) {
  ebur128_state* state = ebur128_init(kChannels, static_cast<unsigned long>(sample_rate),
                                      EBUR128_MODE_TRUE_PEAK);
  EXPECT_NE(state, nullptr);
  if (state == nullptr) return {};
  EXPECT_EQ(ebur128_add_frames_float(state, samples.data(), samples.size() / kChannels),
            EBUR128_SUCCESS);
  std::vector<double> peaks;
  for (unsigned c = 0; c < kChannels; ++c) {
    double peak = 0.0;
    EXPECT_EQ(ebur128_true_peak(state, c, &peak), EBUR128_SUCCESS);
    // The library gives a linear amplitude, while the engine's report is compared in decibels: 1.0
    // becomes 0 dB and 0.5 about -6 dB.
    peaks.push_back(20.0 * std::log10(peak));
  }
  ebur128_destroy(&state);
  return peaks;
}

// Works on its own copy of the samples, so nothing process does to the buffer can alter the data
// the sample peak is later taken from.
std::vector<double> our_true_peaks(Frames samples, int sample_rate) {
  RadizIzedevuDaza engine;
  EXPECT_EQ(engine.init(), kOk);
  EXPECT_EQ(engine.prepare(aml_test::make_config(sample_rate, kChannels, kMaxBlock,
                                                 {{"true_peak", true}})),
            kOk);
  const int frames = static_cast<int>(samples.size()) / kChannels;
  // The last block may be short: 66150 frames make 16 blocks of 4096 and one of 614. The pointer
  // advances in floats but the count is in frames.
  for (int start = 0; start < frames; start += kMaxBlock) {
    EXPECT_EQ(engine.process(samples.data() + static_cast<std::size_t>(start) * kChannels,
                             std::min(kMaxBlock, frames - start), kChannels),
              kOk);
  }
  EXPECT_EQ(engine.process_tail(), kOk);
  // An empty report or a missing key throws here, which fails the test rather than yielding a
  // made-up peak.
  const nlohmann::json loudness = nlohmann::json::parse(engine.get_result()).at("loudness");
  return {loudness.at("true_peak_left").get<double>(),
          loudness.at("true_peak_right").get<double>()};
}

// Takes the largest magnitude over both channels, looking at stored samples only.
double sample_peak_db(const Frames& samples) {
  float peak = 0.0f;
  for (float s : samples) peak = std::max(peak, std::fabs(s));
  return 20.0 * std::log10(peak);
}

TEST(TruePeakAgreement, WithinTwoTenthsOfADecibelOfLibebur128) {
  // The required overshoot follows from each signal: bursts has crests about 3 dB above its
  // samples and must show at least 2 dB, while music need only not fall below its sample peak.
  const struct {
    const char* name;
    std::function<Frames(int)> make;
    // How far the true peak must at least exceed the sample peak.
    double least_overshoot_db;
  } kProgrammes[] = {{"music", music, 0.0}, {"limited", limited, 0.2}, {"bursts", bursts, 2.0}};
  for (int sample_rate : {44100, 48000, 96000}) {
    for (const auto& programme : kProgrammes) {
      SCOPED_TRACE(testing::Message() << programme.name << " at " << sample_rate << " Hz");
      const Frames samples = programme.make(sample_rate);
      const std::vector<double> expected = libebur128_true_peaks(samples, sample_rate);
      const std::vector<double> measured = our_true_peaks(samples, sample_rate);
      // Must stop the test on a mismatch, because the loop below indexes measured by the size of
      // expected.
      ASSERT_EQ(expected.size(), measured.size());
      for (std::size_t c = 0; c < expected.size(); ++c) {
        EXPECT_NEAR(measured[c], expected[c], 0.2) << "channel " << c;
      }
      // Not trivially so where the peaks fall between the samples.
      EXPECT_GE(*std::max_element(measured.begin(), measured.end()),
                sample_peak_db(samples) + programme.least_overshoot_db);
    }
  }
}

}  // namespace
