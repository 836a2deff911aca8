// The edges of what a configuration accepts: the longest expected stream
// and the lowest and very high sample rates all run and report.
#include <audio_metrics_lite/RadizIzedevuDaza.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/config_documents.h"
#include "support/output_capture.h"

namespace {

using NORVA::RadizIzedevuDaza::RadizIzedevuDaza;
using aml_test::make_config;
using aml_test::StderrCapture;
using nlohmann::json;

constexpr int kOk = NORVA::RadizIzedevuDaza::OK_AUDIO_METRICS_LITE;
constexpr int kParamError = NORVA::RadizIzedevuDaza::ERROR_AUDIO_METRICS_LITE_PARAM_ERROR;
constexpr double kPi = 3.14159265358979323846;
// The expected stream length in samples is formed in single precision and
// must stay below this.
constexpr float kSampleLimit = 2147483648.0f;

// A 0.5 sine of 16 samples per period (about -9.03 dB) with a quieter
// second half, interleaved, stereo.
std::vector<float> two_level_tone(int frames) {
  std::vector<float> samples(2 * static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    const float gain = i < frames / 2 ? 0.5f : 0.05f;
    const float x = gain * static_cast<float>(std::sin(2.0 * kPi * (i % 16) / 16.0));
    samples[2 * static_cast<size_t>(i)] = x;
    samples[2 * static_cast<size_t>(i) + 1] = -x;
  }
  return samples;
}

// Prepares with `config`, feeds `samples` (stereo, interleaved) in blocks of
// `block` and returns the parsed report.
json run(const std::string& config, const std::vector<float>& samples, int block) {
  RadizIzedevuDaza engine;
  EXPECT_EQ(engine.init(), kOk);
  EXPECT_EQ(engine.prepare(config), kOk);
  StderrCapture log;
  const int frames = static_cast<int>(samples.size() / 2);
  for (int start = 0; start < frames; start += block) {
    const int n = std::min(block, frames - start);
    float* frames_at = const_cast<float*>(samples.data()) + 2 * static_cast<size_t>(start);
    EXPECT_EQ(engine.process(frames_at, n, 2), kOk);
  }
  EXPECT_EQ(engine.process_tail(), kOk);
  const json report = json::parse(engine.get_result(), nullptr, false);
  EXPECT_TRUE(report.is_object());
  return report;
}

TEST(Limits, LongestExpectedStream) {
  // The largest duration whose length in samples at 8 kHz still fits.
  constexpr int kRate = 8000;
  float longest = 268435.0f;
  while (std::nextafter(longest, kSampleLimit) * static_cast<float>(kRate) < kSampleLimit) {
    longest = std::nextafter(longest, kSampleLimit);
  }
  const float too_long = std::nextafter(longest, kSampleLimit);
  {
    RadizIzedevuDaza engine;
    ASSERT_EQ(engine.init(), kOk);
    StderrCapture log;
    EXPECT_EQ(engine.prepare(make_config(kRate, 2, 1000, {{"duration", too_long}})), kParamError);
    EXPECT_NE(log.take().find("param duration is out of range"), std::string::npos);
  }

  // 30 s, far from the end of any of these: the tail window that keeps the
  // last seconds out of the noise floor is never reached, except where the
  // expected end lies before the start.
  const std::vector<float> tone = two_level_tone(30 * kRate);
  json usual = run(make_config(kRate, 2, 1000), tone, 1000);
  struct Case {
    const char* name;
    json alg;
    bool tail_from_the_start;
  };
  const Case cases[] = {
      {"longest", {{"duration", longest}}, false},
      {"longest, offline", {{"duration", longest}, {"online", false}}, false},
      {"longest before the start, offline", {{"duration", -longest}, {"online", false}}, true},
  };
  for (const Case& c : cases) {
    json report = run(make_config(kRate, 2, 1000, c.alg), tone, 1000);
    for (const char* key : {"left_total", "right_total", "peak", "dc_offset_left",
                            "dynamic_range_left", "estimated_snr_left", "std_left"}) {
      EXPECT_EQ(report["rms_stats"][key], usual["rms_stats"][key]) << c.name << ": " << key;
    }
    if (c.tail_from_the_start) {
      // Nothing lowers the floor below the first audible block's level
      // (blocks of 371 samples hold no whole number of periods).
      ASSERT_TRUE(report["rms_stats"]["background_noise_left"].is_number()) << c.name;
      EXPECT_NEAR(report["rms_stats"]["background_noise_left"].get<double>(),
                  10.0 * std::log10(0.125), 0.05)
          << c.name;
    } else {
      EXPECT_EQ(report["rms_stats"]["background_noise_left"],
                usual["rms_stats"]["background_noise_left"])
          << c.name;
    }
    EXPECT_EQ(report["loudness"], usual["loudness"]) << c.name;
    EXPECT_EQ(report["cutoff_frequency"], usual["cutoff_frequency"]) << c.name;
  }
}

TEST(Limits, ExtremeSampleRates) {
  struct Case {
    int sample_rate;
    double seconds;
  };
  // 44 Hz is the lowest rate with a short hop of one sample; 2^24 Hz makes
  // hops of about 390,000 and 780,000 samples, and needs a duration: the
  // default 600 s hold too many samples above 3.5 MHz.
  for (const Case& c : {Case{44, 4.0}, Case{1 << 24, 0.25}}) {
    const std::string name = std::to_string(c.sample_rate) + " Hz";
    const int frames = static_cast<int>(c.seconds * c.sample_rate);
    const int block = std::min(frames, 65536);
    json report = run(make_config(c.sample_rate, 2, block, {{"duration", 10}}),
                            two_level_tone(frames), block);
    for (const char* section :
         {"clipping", "loudness", "phase_check", "rms_stats", "cutoff_frequency", "anomaly_info"}) {
      EXPECT_TRUE(report.contains(section)) << name << ": " << section;
    }
    // The mean square of each half is exact over whole periods.
    const double expected = 10.0 * std::log10((0.125 + 0.00125) / 2.0);
    ASSERT_TRUE(report["rms_stats"]["left_total"].is_number()) << name;
    EXPECT_NEAR(report["rms_stats"]["left_total"].get<double>(), expected, 0.01) << name;
  }
  RadizIzedevuDaza engine;
  ASSERT_EQ(engine.init(), kOk);
  StderrCapture log;
  EXPECT_EQ(engine.prepare(make_config(43, 2, 100)), kParamError);
}

}  // namespace
