// The opt-in true peak of the "loudness" section, through the facade.
#include <audio_metrics_lite/RadizIzedevuDaza.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "facade/facade_test_support.h"

namespace {

using NORVA::RadizIzedevuDaza::RadizIzedevuDaza;
using aml_test::make_config;
using nlohmann::json;

constexpr int kOk = NORVA::RadizIzedevuDaza::OK_AUDIO_METRICS_LITE;
constexpr int kParamError = NORVA::RadizIzedevuDaza::ERROR_AUDIO_METRICS_LITE_PARAM_ERROR;
constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxBlock = 4096;

// Expects a positive value; zero would give minus infinity, not the -300 that the report uses for
// a missing level.
double to_db(double linear) { return 20.0 * std::log10(linear); }

// Interleaved frames: channel c is a quarter-rate sine of amplitude
// amplitudes[c] with its crests midway between samples (45°), faded in and
// out over a tenth of the length.
std::vector<float> quarter_rate_sines(const std::vector<double>& amplitudes, int frames) {
  const int channels = static_cast<int>(amplitudes.size());
  // Needs at least 10 frames, or the divisions below would be by zero; the tests pass 20000 or
  // more.
  const int fade = frames / 10;
  std::vector<float> samples(static_cast<std::size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    // Rises from 0 to 1 over the first tenth, holds, and falls back over the last. The raised
    // cosine below smooths it, so no sudden start or stop adds an overshoot above the nominal
    // amplitude.
    const double edge = std::min({1.0, static_cast<double>(i) / fade,
                                  static_cast<double>(frames - 1 - i) / fade});
    const double envelope = 0.5 - 0.5 * std::cos(kPi * edge);
    for (int c = 0; c < channels; ++c) {
      // A quarter-rate sine advances 90 degrees per sample, so from 45 degrees every sample is
      // +-0.707 of the amplitude, 3.01 dB under the crest.
      samples[static_cast<std::size_t>(i) * channels + c] = static_cast<float>(
          amplitudes[c] * envelope * std::sin(kPi / 2.0 * i + kPi / 4.0));
    }
  }
  return samples;
}

// Programme-like interleaved frames: a few partials under a moving level
// with one sharp transient near the end.
std::vector<float> programme(int sample_rate, int channels, int frames) {
  std::vector<float> samples(static_cast<std::size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / sample_rate;
    for (int c = 0; c < channels; ++c) {
      // Adding the channel number as a phase makes the channels differ; the level itself swings
      // between 0.05 and 0.55.
      const double level = 0.3 + 0.25 * std::sin(2.0 * kPi * 0.7 * t + c);
      const double value = level * (std::sin(2.0 * kPi * 220.0 * t) +
                                    0.5 * std::sin(2.0 * kPi * 3310.0 * t + c) +
                                    0.3 * std::sin(2.0 * kPi * 11025.5 * t));
      samples[static_cast<std::size_t>(i) * channels + c] = static_cast<float>(value);
    }
  }
  // Lands on the first channel of the seventh frame from the end; the other channels get no
  // transient.
  samples[samples.size() - 7 * channels] = 0.97f;
  return samples;
}

class Engine {
 public:
  // Turns the true peak on unless `extra` is given, which replaces that default entirely. A
  // constructor cannot use ASSERT, so a failed init or prepare is recorded and the test goes on.
  Engine(int sample_rate, int channels, const json& extra = {{"true_peak", true}})
      : channels_(channels) {
    EXPECT_EQ(engine_.init(), kOk);
    EXPECT_EQ(engine_.prepare(make_config(sample_rate, channels, kMaxBlock, extra)), kOk);
  }

  // Interleaved frames in calls of `block` frames, then process_tail.
  json feed(const std::vector<float>& frames, int block = kMaxBlock) {
    const int total = static_cast<int>(frames.size()) / channels_;
    // Gives process a mutable buffer while the caller's frames stay untouched, so that several
    // engines can be fed the same vector.
    std::vector<float> copy(frames);
    for (int start = 0; start < total; start += block) {
      const int count = std::min(block, total - start);
      EXPECT_EQ(engine_.process(copy.data() + static_cast<std::size_t>(start) * channels_, count,
                                channels_),
                kOk);
    }
    EXPECT_EQ(engine_.process_tail(), kOk);
    // Building this report counts as one for the scoring's running means, even if the caller
    // discards it.
    return report();
  }

  // The same, planar.
  json feed_planar(const std::vector<float>& frames, int block) {
    const int total = static_cast<int>(frames.size()) / channels_;
    std::vector<std::vector<float>> planar(channels_, std::vector<float>(total));
    for (int i = 0; i < total; ++i) {
      for (int c = 0; c < channels_; ++c) {
        planar[c][i] = frames[static_cast<std::size_t>(i) * channels_ + c];
      }
    }
    std::vector<float*> pointers(channels_);
    for (int start = 0; start < total; start += block) {
      // The pointer table is rebuilt for every block, since each channel has to advance by `start`
      // frames in its own buffer.
      for (int c = 0; c < channels_; ++c) pointers[c] = planar[c].data() + start;
      EXPECT_EQ(engine_.process(pointers.data(), std::min(block, total - start), channels_), kOk);
    }
    EXPECT_EQ(engine_.process_tail(), kOk);
    return report();
  }

  json report() { return json::parse(engine_.get_result()); }
  // Asks the engine for a new report each time, so after feed() this is the second one. Texts of
  // two engines are comparable only after equal numbers of reports.
  std::string text() { return engine_.get_result(); }
  RadizIzedevuDaza& engine() { return engine_; }

 private:
  RadizIzedevuDaza engine_;
  int channels_;
};

// Copies just the keys that are present, so comparing two results also checks that they hold the
// same set of keys.
json true_peaks(const json& report) {
  json peaks = json::object();
  for (const char* key : {"true_peak", "true_peak_left", "true_peak_right"}) {
    if (report.at("loudness").contains(key)) peaks[key] = report.at("loudness").at(key);
  }
  return peaks;
}

TEST(TruePeak, QuarterRateSineReadsItsAmplitudeNotItsSamples) {
  // Every sample lies 3.01 dB below the crests between them.
  struct Case {
    int sample_rate;
    std::vector<double> amplitudes;
  };
  // Covers mono and stereo at several rates, with the louder channel once on the right, so the
  // overall peak cannot simply be the left one.
  const Case kCases[] = {{44100, {0.5}},       {48000, {0.5}},
                         {44100, {0.5, 0.25}}, {48000, {0.25, 0.5}},
                         {96000, {0.5, 0.25}}};
  for (const Case& c : kCases) {
    const int channels = static_cast<int>(c.amplitudes.size());
    SCOPED_TRACE(testing::Message() << c.sample_rate << " Hz, " << channels << " channel(s)");
    Engine engine(c.sample_rate, channels);
    const json report = engine.feed(quarter_rate_sines(c.amplitudes, c.sample_rate / 2));
    const json& loudness = report.at("loudness");
    const double loudest = *std::max_element(c.amplitudes.begin(), c.amplitudes.end());
    EXPECT_NEAR(loudness.at("true_peak").get<double>(), to_db(loudest), 0.1);
    EXPECT_NEAR(loudness.at("true_peak_left").get<double>(), to_db(c.amplitudes[0]), 0.1);
    // The ordinary peak sees samples only: for an amplitude of 0.5 it should read about -9.03 dB,
    // while the true peak reads -6.02 dB.
    EXPECT_NEAR(report.at("rms_stats").at("peak").get<double>(), to_db(loudest) - 3.01, 0.05);
    if (channels == 2) {
      EXPECT_NEAR(loudness.at("true_peak_right").get<double>(), to_db(c.amplitudes[1]), 0.1);
    } else {
      EXPECT_FALSE(loudness.contains("true_peak_right"));
    }
  }
}

TEST(TruePeak, MinusThreeHundredBeforeAnySampleAndForSilence) {
  aml_test::StdoutCapture phase_check_notice;
  for (int channels : {1, 2}) {
    Engine engine(48000, channels);
    const json before = true_peaks(engine.report());
    // Mono has the overall and the left peak, stereo adds the right one, hence channels + 1 keys.
    // Without this check an empty result would pass the loop below.
    EXPECT_EQ(before.size(), static_cast<std::size_t>(channels + 1));
    for (const auto& value : before) EXPECT_EQ(value.get<double>(), -300.0);
    EXPECT_EQ(true_peaks(engine.feed(std::vector<float>(2000 * channels, 0.0f))), before);
  }
}

TEST(TruePeak, ReportWithoutTheKeyOrWithItFalseIsUnchanged) {
  const std::vector<float> frames = programme(48000, 2, 30000);
  Engine absent(48000, 2, json::object());
  Engine off(48000, 2, {{"true_peak", false}});
  Engine on(48000, 2);
  for (Engine* engine : {&absent, &off, &on}) engine->feed(frames);
  // Second reports all round, as the scoring keeps running means.
  const std::string absent_text = absent.text();
  json with_peak = json::parse(on.text());
  EXPECT_EQ(off.text(), absent_text);
  EXPECT_EQ(absent_text.find("true_peak"), std::string::npos);
  // Turning it on adds the three keys and changes nothing else.
  for (const char* key : {"true_peak", "true_peak_left", "true_peak_right"}) {
    // erase returns the number of keys removed, so this proves that the key was there while taking
    // it out for the comparison below.
    EXPECT_EQ(with_peak.at("loudness").erase(key), 1u) << key;
  }
  EXPECT_EQ(with_peak, json::parse(absent_text));
}

TEST(TruePeak, NeedsTheLoudnessMeasurement) {
  Engine engine(48000, 2, {{"true_peak", true}, {"loudness", false}});
  // The constructor has already checked that prepare accepts this combination: the switch has no
  // effect, but it is not an error.
  const json report = engine.feed(programme(48000, 2, 5000));
  EXPECT_FALSE(report.contains("loudness"));
  EXPECT_EQ(engine.text().find("true_peak"), std::string::npos);
}

TEST(TruePeak, AWrongTypeIsRefused) {
  // Neither 1 nor "true" is converted to a boolean, and an explicit null is not treated as an
  // absent key.
  for (const json& value : {json(1), json("true"), json(nullptr), json::array()}) {
    SCOPED_TRACE(value.dump());
    aml_test::StderrCapture log;
    RadizIzedevuDaza engine;
    ASSERT_EQ(engine.init(), kOk);
    EXPECT_EQ(engine.prepare(make_config(48000, 2, kMaxBlock, {{"true_peak", value}})),
              kParamError);
    const std::string lines = log.take();
    EXPECT_NE(lines.find("param true_peak has a wrong type"), std::string::npos) << lines;
    EXPECT_NE(lines.find("algorithm_config_parse error"), std::string::npos) << lines;
  }
}

TEST(TruePeak, BlocksPlanarOrInterleavedGiveTheSamePeaks) {
  // The transient sits in the last, partial hop, which only process_tail
  // delivers.
  const std::vector<float> frames = programme(44100, 2, 44100 + 517);
  const json expected = true_peaks(Engine(44100, 2).feed(frames));
  // The stream contains a sample of 0.97, or -0.26 dB, so a correct peak cannot lie noticeably
  // below that.
  ASSERT_GT(expected.at("true_peak").get<double>(), to_db(0.97) - 0.01);
  // The stream has 44617 frames. Blocks of 7, 1024 and 1500 end with a short call of 6, 585 and
  // 1117 frames, while blocks of 1 put every internal boundary between two calls.
  for (int block : {1, 7, 1024, 1500}) {
    // Exact equality is intended: the way a stream is cut up must not alter a single bit of the
    // result.
    EXPECT_EQ(true_peaks(Engine(44100, 2).feed(frames, block)), expected) << block;
    EXPECT_EQ(true_peaks(Engine(44100, 2).feed_planar(frames, block)), expected) << block;
  }
}

TEST(TruePeak, ResetForgetsTheStream) {
  const std::vector<float> loud = programme(48000, 2, 20000);
  const std::vector<float> quiet = quarter_rate_sines({0.1, 0.05}, 20000);
  aml_test::StdoutCapture phase_check_notice;
  Engine engine(48000, 2);
  engine.feed(loud);
  ASSERT_EQ(engine.engine().reset(), kOk);
  EXPECT_EQ(true_peaks(engine.report()).at("true_peak").get<double>(), -300.0);
  // The second stream is much quieter than the first, so any maximum or filter history kept across
  // the reset would show as a difference from the new engine.
  EXPECT_EQ(true_peaks(engine.feed(quiet)), true_peaks(Engine(48000, 2).feed(quiet)));
}

TEST(TruePeak, NonFiniteSamplesAreSkippedAndDoNotPoisonTheRest) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> clean = programme(48000, 2, 20000);
  std::vector<float> hostile = clean;
  // Indices count interleaved samples, so even ones are left and odd ones right: the left channel
  // gets NaN at 100, 12000 and 19000, the right gets -inf at 101 and +inf at 5001.
  for (std::size_t i : {100u, 101u, 5001u, 12000u, 19000u}) {
    // The reference has zeros in the same places, so the test requires that a non-finite sample
    // counts as silence and leaves the timing of the others unchanged.
    clean[i] = 0.0f;
    hostile[i] = i % 2 == 0 ? nan : (i == 101u ? -inf : inf);
  }
  const json peaks = true_peaks(Engine(48000, 2).feed(hostile));
  EXPECT_EQ(peaks, true_peaks(Engine(48000, 2).feed(clean)));
  EXPECT_LT(peaks.at("true_peak").get<double>(), 1.0);
}

}  // namespace
