// The "cutoff_frequency" report section through the public facade.
#include <audio_metrics_lite/RadizIzedevuDaza.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "support/config_documents.h"
#include "support/output_capture.h"

namespace {

using aml_test::make_config;
using aml_test::StderrCapture;
using nlohmann::json;
using NORVA::RadizIzedevuDaza::RadizIzedevuDaza;

// Feeds synthetic tones, noise and silence through a whole engine and checks the cutoff section of
// the parsed JSON report. A seeded generator makes the signals repeatable, which lets separate
// runs be compared for exact equality. Most tests go through one helper that builds a fresh
// engine, streams the channels and parses the result. The others drive the engine themselves, to
// control the tail, the log capture or repeated reports.
constexpr double kPi = 3.14159265358979323846;

// A tone at `hz` over uniform noise, deterministic.
std::vector<float> tone_over_noise(int sample_rate, double hz, float tone, float noise, int length,
                                   uint32_t seed) {
  std::vector<float> signal(length);
  uint32_t state = seed;
  for (int i = 0; i < length; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, so a given seed yields the same sequence on every
    // run.
    state = state * 1664525u + 1013904223u;
    // The top 24 bits fit a float exactly and map to [-1, 1): 0 gives -1, 8388608 gives 0 and
    // 12582912 gives 0.5.
    const float random = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    signal[i] =
        tone * static_cast<float>(std::sin(2.0 * kPi * hz * i / sample_rate)) + noise * random;
  }
  return signal;
}

// Streams the planar channels in blocks of 4096 frames, then the tail, and
// returns the parsed report.
json report_for(int sample_rate, const std::vector<std::vector<float>>& channels) {
  RadizIzedevuDaza engine;
  EXPECT_EQ(engine.init(), 0);
  const int count = static_cast<int>(channels.size());
  EXPECT_EQ(engine.prepare(make_config(sample_rate, count, 4096)), 0);
  // The first channel sets the length for all, so the channels must be equally long; an empty list
  // feeds no block.
  const int length = channels.empty() ? 0 : static_cast<int>(channels[0].size());
  for (int start = 0; start < length; start += 4096) {
    // Three seconds at 44100 Hz are 132300 samples: 32 full blocks and a last one of 1228.
    const int frames = std::min(4096, length - start);
    std::vector<float*> pointers;
    for (const auto& channel : channels)
      pointers.push_back(const_cast<float*>(channel.data()) + start);
    EXPECT_EQ(engine.process(pointers.data(), frames, count), 0);
  }
  EXPECT_EQ(engine.process_tail(), 0);
  return json::parse(engine.get_result());
}

std::set<std::string> keys_of(const json& object) {
  std::set<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.insert(it.key());
  return keys;
}

// The two channels differ in tone, level, noise and seed, so a report that swapped or mixed them
// would fail the comparisons.
const std::vector<float> kLeft = tone_over_noise(44100, 100.0, 0.5f, 0.05f, 3 * 44100, 1);
const std::vector<float> kRight = tone_over_noise(44100, 150.0, 0.3f, 0.1f, 3 * 44100, 2);

TEST(CutoffSection, MonoHasEightKeysStereoThirteen) {
  const json mono = report_for(44100, {kLeft}).at("cutoff_frequency");
  EXPECT_EQ(keys_of(mono),
            (std::set<std::string>{"left", "rel_left", "rel_left_conf", "band_std_left",
                                   "f_centroid_left", "spkr_gain_200hz", "spkr_gain_150hz",
                                   "spkr_gain_100hz"}));
  const json stereo = report_for(44100, {kLeft, kRight}).at("cutoff_frequency");
  EXPECT_EQ(keys_of(stereo),
            (std::set<std::string>{"left", "rel_left", "rel_left_conf", "band_std_left",
                                   "f_centroid_left", "right", "rel_right", "rel_right_conf",
                                   "band_std_right", "f_centroid_right", "spkr_gain_200hz",
                                   "spkr_gain_150hz", "spkr_gain_100hz"}));
}

TEST(CutoffSection, StereoCarriesEachChannelAndTheMeanSpeakerFigures) {
  const json left = report_for(44100, {kLeft}).at("cutoff_frequency");
  // The right signal is analysed alone as mono, so its figures appear under the left keys and
  // serve as reference for the stereo right keys.
  const json right = report_for(44100, {kRight}).at("cutoff_frequency");
  const json stereo = report_for(44100, {kLeft, kRight}).at("cutoff_frequency");
  for (const char* key :
       {"left", "rel_left", "rel_left_conf", "band_std_left", "f_centroid_left"}) {
    EXPECT_EQ(stereo.at(key), left.at(key)) << key;
  }
  EXPECT_EQ(stereo.at("right"), right.at("left"));
  EXPECT_EQ(stereo.at("rel_right"), right.at("rel_left"));
  EXPECT_EQ(stereo.at("rel_right_conf"), right.at("rel_left_conf"));
  EXPECT_EQ(stereo.at("band_std_right"), right.at("band_std_left"));
  EXPECT_EQ(stereo.at("f_centroid_right"), right.at("f_centroid_left"));
  for (const char* key : {"spkr_gain_200hz", "spkr_gain_150hz", "spkr_gain_100hz"}) {
    // Read as float before averaging, so that the exact comparison uses single precision on both
    // sides.
    const float a = left.at(key).get<float>();
    const float b = right.at(key).get<float>();
    EXPECT_GT(a, 0.0f) << key << ": the tones carry weighted energy below the corner";
    EXPECT_EQ(stereo.at(key).get<float>(), (a + b) * 0.5f) << key;
  }
  EXPECT_EQ(left.at("left"), 0.0);
}

TEST(CutoffSection, SilenceWritesTheUndefinedRoughnessAsNull) {
  const json section = report_for(44100, {std::vector<float>(44100, 0.0f)}).at("cutoff_frequency");
  EXPECT_EQ(section.at("rel_left"), 0.0);
  EXPECT_EQ(section.at("rel_left_conf"), 0.0);
  // JSON has no NaN, so an undefined figure can only appear as null. The centroid differs: it
  // reports -1.0 for silence.
  EXPECT_TRUE(section.at("band_std_left").is_null()) << section.dump();
  EXPECT_EQ(section.at("f_centroid_left"), -1.0);
  EXPECT_EQ(section.at("spkr_gain_200hz"), 0.0);
  EXPECT_EQ(section.at("spkr_gain_150hz"), 0.0);
  EXPECT_EQ(section.at("spkr_gain_100hz"), 0.0);
}

TEST(CutoffSection, StreamWithoutAFrameIsLoggedAndReportsZeros) {
  RadizIzedevuDaza engine;
  ASSERT_EQ(engine.init(), 0);
  ASSERT_EQ(engine.prepare(make_config(44100, 1, 4096)), 0);
  std::vector<float> samples(255, 0.25f);
  ASSERT_EQ(engine.process(samples.data(), 255, 1), 0);
  ASSERT_EQ(engine.process_tail(), 0);  // 255 samples round to no frame
  // Capture starts after the tail, so the message checked below must come from building the
  // report. The text between the comma and the closing bracket is left unchecked.
  StderrCapture log;
  const json section = json::parse(engine.get_result()).at("cutoff_frequency");
  const std::string text = log.take();
  EXPECT_NE(text.find("[peltra][NORVACORE: ComputeRealFc@am_cutoff_freq.cpp,"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("] Error:ComputeRealFc data is empty\n"), std::string::npos) << text;
  // Here even the roughness and the centroid are 0.0, unlike silence, where frames exist and they
  // read null and -1.0.
  for (auto it = section.begin(); it != section.end(); ++it) {
    EXPECT_EQ(it.value(), 0.0) << it.key();
  }
}

TEST(CutoffSection, RepeatedReportsAreIdentical) {
  RadizIzedevuDaza engine;
  ASSERT_EQ(engine.init(), 0);
  ASSERT_EQ(engine.prepare(make_config(48000, 1, 4096)), 0);
  std::vector<float> samples = tone_over_noise(48000, 1000.0, 0.3f, 0.2f, 4096, 9);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(engine.process(samples.data(), 4096, 1), 0);
  // Both reports are taken from the same running stream without a tail, so building one must not
  // consume or alter what the next one reads.
  const json first = json::parse(engine.get_result()).at("cutoff_frequency");
  const json second = json::parse(engine.get_result()).at("cutoff_frequency");
  EXPECT_EQ(first, second);
}

TEST(CutoffSection, HighSampleRatesAreAnalysed) {
  // Blocks of 18575 and 92879 samples, longer than the ring's default room.
  for (const int sample_rate : {400000, 2000000}) {
    // Must exist before the helper runs, as the message would be logged inside it. It is scoped to
    // one pass because googletest allows a single stderr capture at a time.
    StderrCapture log;
    const json section =
        report_for(sample_rate,
                   {tone_over_noise(sample_rate, 1000.0, 0.3f, 0.2f, sample_rate / 2, 4)})
            .at("cutoff_frequency");
    const std::string text = log.take();
    // Half a second holds ten whole blocks at either rate, for example 200000 / 18575, so there is
    // data to analyse.
    EXPECT_EQ(text.find("ComputeRealFc data is empty"), std::string::npos) << sample_rate;
    EXPECT_GT(section.at("rel_left").get<float>(), 0.0f) << sample_rate;
    EXPECT_GT(section.at("f_centroid_left").get<float>(), 0.0f) << sample_rate;
  }
}

TEST(CutoffSection, AbsentWhenSwitchedOff) {
  RadizIzedevuDaza engine;
  ASSERT_EQ(engine.init(), 0);
  ASSERT_EQ(engine.prepare(make_config(44100, 1, 4096, {{"cutoff_freq", false}})), 0);
  // The key must be missing altogether, not null or zero; the report is valid JSON even with no
  // audio fed.
  EXPECT_FALSE(json::parse(engine.get_result()).contains("cutoff_frequency"));
}

}  // namespace
