// Streams holding NaN, infinities, huge and tiny magnitudes and exact full
// scale, through every measurement at once. Whatever the samples, each
// report parses back, keeps its sections and keys, and the figures that do
// not depend on the bad samples stay as they are for a clean stream.
#include <audio_metrics_lite/RadizIzedevuDaza.h>

#include <gtest/gtest.h>

#include <cfloat>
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
using aml_test::StdoutCapture;
using nlohmann::json;

constexpr int kOk = NORVA::RadizIzedevuDaza::OK_AUDIO_METRICS_LITE;
constexpr int kRate = 44100;
constexpr int kMaxBlock = 4096;
// Three seconds fill the short-term loudness window.
constexpr int kFrames = 3 * kRate;
// Where a burst of bad samples sits: inside one block of each family.
constexpr int kBurstStart = kFrames / 2;
constexpr int kBurstLength = 100;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kSubnormal = std::numeric_limits<float>::denorm_min();

enum class Layout { kPlanar, kInterleaved };

// Per channel, frame after frame.
using Stream = std::vector<std::vector<float>>;

// A tone per channel with a faster ripple on top, so that every level,
// loudness and spectrum figure of the clean stream is finite.
Stream clean_stream(int channels) {
  Stream stream(channels, std::vector<float>(kFrames));
  for (int c = 0; c < channels; ++c) {
    for (int i = 0; i < kFrames; ++i) {
      stream[c][i] = 0.3f * std::sin(0.07f * static_cast<float>(i) * static_cast<float>(c + 1)) +
                     0.01f * std::sin(1.3f * static_cast<float>(i));
    }
  }
  return stream;
}

void put_burst(Stream& stream, int channel, float value) {
  for (int i = kBurstStart; i < kBurstStart + kBurstLength; ++i) stream[channel][i] = value;
}

// The whole stream at +value and -value in turn (a full-scale square wave
// at the Nyquist rate for 1.0).
Stream alternating_stream(int channels, float value) {
  Stream stream(channels, std::vector<float>(kFrames));
  for (auto& channel : stream) {
    for (int i = 0; i < kFrames; ++i) channel[i] = i % 2 == 0 ? value : -value;
  }
  return stream;
}

// Feeds the stream in blocks of kMaxBlock (the last one shorter), hands over
// the tail and returns the report. The library's diagnostics are swallowed.
std::string analyse(RadizIzedevuDaza& engine, const Stream& stream, Layout layout) {
  const int channels = static_cast<int>(stream.size());
  StderrCapture log;
  StdoutCapture out;
  std::vector<float> frames(static_cast<size_t>(kMaxBlock) * channels);
  std::vector<float*> planar(channels);
  for (int start = 0; start < kFrames; start += kMaxBlock) {
    const int n = std::min(kMaxBlock, kFrames - start);
    int result = 0;
    if (layout == Layout::kPlanar) {
      for (int c = 0; c < channels; ++c) planar[c] = const_cast<float*>(stream[c].data()) + start;
      result = engine.process(planar.data(), n, channels);
    } else {
      for (int i = 0; i < n; ++i) {
        for (int c = 0; c < channels; ++c) {
          frames[static_cast<size_t>(i) * channels + c] = stream[c][start + i];
        }
      }
      result = engine.process(frames.data(), n, channels);
    }
    EXPECT_EQ(result, kOk) << "block at " << start;
  }
  EXPECT_EQ(engine.process_tail(), kOk);
  return engine.get_result();
}

std::string analyse(const Stream& stream, Layout layout) {
  RadizIzedevuDaza engine;
  EXPECT_EQ(engine.init(), kOk);
  EXPECT_EQ(engine.prepare(make_config(kRate, static_cast<int>(stream.size()), kMaxBlock)), kOk);
  return analyse(engine, stream, layout);
}

json parse(const std::string& text, const std::string& name) {
  const json report = json::parse(text, nullptr, /*allow_exceptions=*/false);
  EXPECT_FALSE(report.is_discarded()) << name << ": the report is not JSON: " << text;
  return report;
}

// Every object of `reference` has its counterpart in `report` with the same
// keys, at any depth; array contents (the tags) may differ.
void expect_same_keys(const json& report, const json& reference, const std::string& path) {
  ASSERT_TRUE(report.is_object()) << path << " is " << report.dump();
  for (const auto& item : reference.items()) {
    const auto found = report.find(item.key());
    ASSERT_NE(found, report.end()) << path << "." << item.key() << " is missing";
    if (item.value().is_object()) expect_same_keys(*found, item.value(), path + "." + item.key());
  }
  for (const auto& item : report.items()) {
    EXPECT_TRUE(reference.contains(item.key())) << path << "." << item.key() << " is new";
  }
}

// The report of a hostile stream has the sections and keys of a clean one.
// Only digital silence (a left level below -200 dB) drops the scores.
void expect_shape_of(const json& report, const json& clean, const std::string& name) {
  json expected = clean;
  const json left_total = report.value(json::json_pointer("/rms_stats/left_total"), json());
  if (!report.contains("anomaly_info") && left_total.is_number() &&
      left_total.get<double>() < -200.0) {
    expected.erase("anomaly_info");
  }
  expect_same_keys(report, expected, name);
}

struct Hostile {
  const char* name;
  float value;
};

const Hostile kHostileValues[] = {
    {"NaN", kNaN},           {"+inf", kInf},          {"-inf", -kInf},
    {"+1e30", 1e30f},        {"-1e30", -1e30f},       {"+FLT_MAX", FLT_MAX},
    {"-FLT_MAX", -FLT_MAX},  {"+subnormal", kSubnormal}, {"-subnormal", -kSubnormal},
    {"+full scale", 1.0f},   {"-full scale", -1.0f},
};

TEST(HostileSamples, EveryReportParsesAndKeepsItsShape) {
  for (const int channels : {1, 2}) {
    json clean = parse(analyse(clean_stream(channels), Layout::kPlanar), "clean");
    for (const Hostile& hostile : kHostileValues) {
      struct Placement {
        const char* name;
        Stream stream;
      };
      Stream burst = clean_stream(channels);
      put_burst(burst, channels - 1, hostile.value);
      const Placement placements[] = {
          {"burst in the last channel", burst},
          {"whole stream alternating", alternating_stream(channels, hostile.value)},
      };
      for (const Placement& placement : placements) {
        const std::string name = std::string(hostile.name) + ", " + placement.name + ", " +
                                 std::to_string(channels) + " channel(s)";
        const std::string planar = analyse(placement.stream, Layout::kPlanar);
        const std::string interleaved = analyse(placement.stream, Layout::kInterleaved);
        EXPECT_EQ(planar, interleaved) << name;
        expect_shape_of(parse(planar, name), clean, name);
      }
    }
  }
}

// Figures of one channel, by the channel that stays clean.
const char* const kLeftFigures[][2] = {
    {"rms_stats", "left_total"},          {"rms_stats", "dc_offset_left"},
    {"rms_stats", "std_left"},            {"rms_stats", "dynamic_range_left"},
    {"rms_stats", "background_noise_left"}, {"rms_stats", "estimated_snr_left"},
    {"rms_stats", "normed_std_left"},     {"clipping", "peak_rate_left"},
    {"cutoff_frequency", "left"},         {"cutoff_frequency", "rel_left"},
    {"cutoff_frequency", "rel_left_conf"}, {"cutoff_frequency", "band_std_left"},
    {"cutoff_frequency", "f_centroid_left"},
};
const char* const kRightFigures[][2] = {
    {"rms_stats", "right_total"},          {"rms_stats", "dc_offset_right"},
    {"rms_stats", "std_right"},            {"rms_stats", "dynamic_range_right"},
    {"rms_stats", "background_noise_right"}, {"rms_stats", "estimated_snr_right"},
    {"rms_stats", "normed_std_right"},     {"clipping", "peak_rate_right"},
    {"cutoff_frequency", "right"},         {"cutoff_frequency", "rel_right"},
    {"cutoff_frequency", "rel_right_conf"}, {"cutoff_frequency", "band_std_right"},
    {"cutoff_frequency", "f_centroid_right"},
};

TEST(HostileSamples, OneChannelLeavesTheOthersFiguresAlone) {
  json clean = parse(analyse(clean_stream(2), Layout::kInterleaved), "clean");
  for (const Hostile& hostile : kHostileValues) {
    for (const int bad_channel : {0, 1}) {
      Stream stream = clean_stream(2);
      put_burst(stream, bad_channel, hostile.value);
      const std::string name =
          std::string(hostile.name) + (bad_channel == 0 ? " in the left" : " in the right");
      json report = parse(analyse(stream, Layout::kInterleaved), name);
      const auto& figures = bad_channel == 0 ? kRightFigures : kLeftFigures;
      for (const auto& figure : figures) {
        EXPECT_EQ(report[figure[0]][figure[1]], clean[figure[0]][figure[1]])
            << name << ": " << figure[0] << "." << figure[1];
      }
    }
  }
}

TEST(HostileSamples, FiguresThatExistAreReported) {
  json clean = parse(analyse(clean_stream(1), Layout::kPlanar), "clean mono");
  struct Case {
    const char* name;
    Stream stream;
    const char* section;
    const char* key;
    json expected;  // null: not a number; "clean": as for the clean stream
  };
  Stream nan_burst = clean_stream(1);
  put_burst(nan_burst, 0, kNaN);
  Stream huge_burst = clean_stream(1);
  put_burst(huge_burst, 0, 1e30f);
  Stream max_burst = clean_stream(1);
  put_burst(max_burst, 0, -FLT_MAX);
  const Case cases[] = {
      // The extremes skip NaN; the sums do not: a NaN level fails the
      // floor test and reads as "no level", the offset is not a number.
      {"NaN burst", nan_burst, "rms_stats", "peak", "clean"},
      {"NaN burst", nan_burst, "rms_stats", "minimum", "clean"},
      {"NaN burst", nan_burst, "rms_stats", "left_total", -300.0},
      {"NaN burst", nan_burst, "rms_stats", "dc_offset_left", nullptr},
      // 1e30 is a level of 600 dB; its square overflows to infinity.
      {"1e30 burst", huge_burst, "rms_stats", "peak",
       20.0 * std::log10(static_cast<double>(1e30f))},
      {"1e30 burst", huge_burst, "rms_stats", "left_total", nullptr},
      {"1e30 burst", huge_burst, "loudness", "max_mom_loud", nullptr},
      {"-FLT_MAX burst", max_burst, "rms_stats", "peak",
       20.0 * std::log10(static_cast<double>(FLT_MAX))},
      {"-FLT_MAX burst", max_burst, "rms_stats", "minimum", "clean"},
      // A full-scale square wave: 0 dB exactly, and clipped throughout.
      {"full scale", alternating_stream(1, 1.0f), "rms_stats", "peak", 0.0},
      {"full scale", alternating_stream(1, 1.0f), "rms_stats", "left_total", 0.0},
      {"full scale", alternating_stream(1, 1.0f), "rms_stats", "dc_offset_left", 0.0},
      {"full scale", alternating_stream(1, 1.0f), "rms_stats", "minimum", 0.0},
      // Subnormal samples lie far below the -300 dB floor of every level.
      {"subnormal", alternating_stream(1, kSubnormal), "rms_stats", "peak", -300.0},
      {"subnormal", alternating_stream(1, kSubnormal), "rms_stats", "minimum", -300.0},
      {"subnormal", alternating_stream(1, kSubnormal), "rms_stats", "left_total", -300.0},
      {"subnormal", alternating_stream(1, kSubnormal), "loudness", "integrated_loudness", -300.0},
      {"subnormal", alternating_stream(1, kSubnormal), "loudness", "max_mom_loud", -120.0},
  };
  for (const Case& c : cases) {
    json report = parse(analyse(c.stream, Layout::kPlanar), c.name);
    const json value = report[c.section][c.key];
    const std::string what = std::string(c.name) + ": " + c.section + "." + c.key;
    if (c.expected.is_null()) {
      EXPECT_TRUE(value.is_null()) << what << " is " << value;
    } else if (c.expected.is_string()) {
      EXPECT_EQ(value, clean[c.section][c.key]) << what;
    } else {
      ASSERT_TRUE(value.is_number()) << what << " is " << value;
      EXPECT_NEAR(value.get<double>(), c.expected.get<double>(), 1e-3) << what;
    }
  }
}

TEST(HostileSamples, NaNNeitherSeedsNorErasesThePeak) {
  struct Case {
    const char* name;
    int channels;
    int channel;
    int at;
  };
  const Case cases[] = {
      {"first sample, mono", 1, 0, 0},
      {"first sample, left", 2, 0, 0},
      {"quiet half, left", 2, 0, 3 * kFrames / 4},
      {"quiet half, right", 2, 1, 3 * kFrames / 4},
  };
  for (const Case& c : cases) {
    // A louder first half, so that a peak lost at the NaN cannot come back.
    Stream stream = clean_stream(c.channels);
    for (auto& channel : stream) {
      for (int i = kFrames / 2; i < kFrames; ++i) channel[i] *= 0.1f;
    }
    json clean = parse(analyse(stream, Layout::kPlanar), c.name);
    stream[c.channel][c.at] = kNaN;
    json report = parse(analyse(stream, Layout::kPlanar), c.name);
    EXPECT_EQ(report["rms_stats"]["peak"], clean["rms_stats"]["peak"]) << c.name;
  }
}

TEST(HostileSamples, FullScaleSquareWaveIsClipped) {
  // Runs of eight samples at each rail.
  Stream stream(1, std::vector<float>(kFrames));
  for (int i = 0; i < kFrames; ++i) stream[0][i] = (i / 8) % 2 == 0 ? 1.0f : -1.0f;
  json report = parse(analyse(stream, Layout::kPlanar), "square");
  ASSERT_TRUE(report["clipping"]["rate"].is_number());
  EXPECT_GT(report["clipping"]["rate"].get<double>(), 0.5);
  EXPECT_EQ(report["rms_stats"]["peak"], 0.0);
}

TEST(HostileSamples, ResetClearsTheDamage) {
  // Bad samples poison filter states and running sums; a reset must leave
  // nothing of them behind.
  for (const Hostile& hostile : kHostileValues) {
    Stream bad = clean_stream(2);
    put_burst(bad, 0, hostile.value);
    put_burst(bad, 1, -hostile.value);
    const Stream good = clean_stream(2);
    RadizIzedevuDaza damaged;
    RadizIzedevuDaza reference;
    for (RadizIzedevuDaza* engine : {&damaged, &reference}) {
      ASSERT_EQ(engine->init(), kOk);
      ASSERT_EQ(engine->prepare(make_config(kRate, 2, kMaxBlock)), kOk);
    }
    analyse(damaged, bad, Layout::kPlanar);
    analyse(reference, good, Layout::kPlanar);
    ASSERT_EQ(damaged.reset(), kOk);
    ASSERT_EQ(reference.reset(), kOk);
    EXPECT_EQ(analyse(damaged, good, Layout::kPlanar), analyse(reference, good, Layout::kPlanar))
        << hostile.name;
  }
}

}  // namespace
