// The integrated loudness agrees with libebur128's, and the loudness range
// with an exact EBU Tech 3342 reading of whole 3 s windows every 100 ms, on
// generated programmes of 1 s to 10 min at 44.1 and 48 kHz, mono and stereo.
// libebur128 gates its range blocks once a second, so its range is no
// yardstick for programmes of a minute or less; the reading here takes the
// same 10 Hz blocks as the meter (loudness_readings.h).
//
// The meter's integrated loudness is the energy mean of 0.1 LU bin values
// above a relative gate truncated to a bin. A block's bin is up to 0.05 LU
// off its value, and blocks of the bin the gate falls in are left out, so a
// programme of a few dozen blocks can differ by some hundredths of an LU
// (one block of 67 left out of a 7 s programme: +0.08 LU). Such errors
// average out over longer programmes: from 30 s on the reading agrees with
// libebur128's exact mean within 0.02 LU; shorter ones within EBU Tech
// 3341's 0.1 LU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "agreement/loudness_readings.h"
#include "agreement/programme_material.h"

namespace {

using aml_test::Format;
using aml_test::kNoValue;
using aml_test::Material;
using aml_test::Reading;

constexpr double kPi = 3.14159265358979323846;

struct Stream {
  Material material;
  int rate;
  int channels;
  double seconds;
  Format format() const { return {rate, channels}; }
};

std::string stream_name(const Stream& s) {
  char text[64];
  std::snprintf(text, sizeof text, "%s_%d_%s_%gs", aml_test::material_name(s.material), s.rate,
                s.channels == 1 ? "mono" : "stereo", s.seconds);
  std::string name = text;
  std::replace(name.begin(), name.end(), '.', 'p');
  return name;
}

// Every material at both rates in mono and stereo from 1 s to 45 s, and two
// programmes of ten minutes.
std::vector<Stream> streams() {
  std::vector<Stream> all;
  for (Material material : {Material::kMusic, Material::kSpeech, Material::kSections}) {
    for (int rate : {44100, 48000}) {
      for (int channels : {1, 2}) {
        for (double seconds : {1.0, 2.5, 7.0, 45.0}) all.push_back({material, rate, channels, seconds});
      }
    }
  }
  all.push_back({Material::kSections, 48000, 2, 600.0});
  all.push_back({Material::kSpeech, 44100, 1, 600.0});
  return all;
}

class LoudnessAgreement : public testing::TestWithParam<Stream> {};

TEST_P(LoudnessAgreement, IntegratedAsLibebur128AndRangeAsWholeWindows) {
  const Stream& s = GetParam();
  const std::vector<float> frames =
      aml_test::programme(s.material, s.rate, s.channels, s.seconds,
                          static_cast<unsigned>(s.rate + 7 * s.channels + 1000 * s.seconds));
  const Reading ours = aml_test::our_reading(frames, s.format());
  const double peer = aml_test::libebur128_integrated(frames, s.format());
  const std::optional<double> range = aml_test::whole_window_range(frames, s.format());
  std::printf("%s: integrated %.4f, libebur128 %.4f (%+.4f); range %.2f, whole windows %s\n",
              stream_name(s).c_str(), ours.integrated, peer, ours.integrated - peer, ours.range,
              range ? std::to_string(*range).c_str() : "none");

  ASSERT_GT(peer, -70.0) << "the programme passes the gates";
  EXPECT_NEAR(ours.integrated, peer, s.seconds >= 30.0 ? 0.02 : 0.1);
  if (range) {
    EXPECT_NEAR(ours.range, *range, 0.2);
    EXPECT_GT(ours.lra_start, kNoValue);
  } else {
    EXPECT_LT(s.seconds, 3.0);
    EXPECT_EQ(ours.lra_start, kNoValue);
    EXPECT_EQ(ours.lra_end, kNoValue);
    EXPECT_EQ(ours.range, 0.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Programmes, LoudnessAgreement, testing::ValuesIn(streams()),
                         [](const testing::TestParamInfo<Stream>& info) {
                           return stream_name(info.param);
                         });

// A 1 kHz sine in both channels at 48 kHz whose level, in dB of a
// full-scale sine, changes from segment to segment; it reads that level in
// LUFS while steady.
struct Segment {
  double level_db, seconds;
};

std::vector<float> stereo_sine_segments(const std::vector<Segment>& segments) {
  constexpr int kRate = 48000;
  std::vector<float> frames;
  int64_t n = 0;
  for (const Segment& segment : segments) {
    const double amplitude = std::pow(10.0, segment.level_db / 20.0);
    const int64_t end = n + std::llround(segment.seconds * kRate);
    for (; n < end; ++n) {
      const float value = static_cast<float>(amplitude * std::sin(2.0 * kPi * 1000.0 * n / kRate));
      frames.push_back(value);
      frames.push_back(value);
    }
  }
  return frames;
}

// The sine signals of EBU Tech 3341 (integrated loudness, +-0.1 LU) and
// EBU Tech 3342 (loudness range, +-1 LU).
TEST(LoudnessConformance, EbuTech3341And3342SineSignals) {
  const Format format{48000, 2};
  struct Case {
    const char* name;
    std::vector<Segment> segments;
    double integrated;  // or NaN when the case is about the range
    double range;       // or NaN when the case is about the integrated loudness
  };
  const double kAny = std::nan("");
  const Case cases[] = {
      {"3341 case 1", {{-23, 20}}, -23.0, kAny},
      {"3341 case 2", {{-33, 20}}, -33.0, kAny},
      {"3341 case 3", {{-36, 10}, {-23, 60}, {-36, 10}}, -23.0, kAny},
      {"3341 case 4", {{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}}, -23.0, kAny},
      {"3341 case 5", {{-26, 20}, {-20, 20.1}, {-26, 20}}, -23.0, kAny},
      {"3342 case 1", {{-20, 20}, {-30, 20}}, kAny, 10.0},
      {"3342 case 2", {{-20, 20}, {-15, 20}}, kAny, 5.0},
      {"3342 case 3", {{-40, 20}, {-20, 20}}, kAny, 20.0},
      {"3342 case 4", {{-50, 20}, {-35, 20}, {-20, 20}, {-35, 20}, {-50, 20}}, kAny, 15.0},
  };
  for (const Case& c : cases) {
    const Reading ours = aml_test::our_reading(stereo_sine_segments(c.segments), format);
    if (!std::isnan(c.integrated)) {
      EXPECT_NEAR(ours.integrated, c.integrated, 0.1) << c.name;
    }
    if (!std::isnan(c.range)) {
      EXPECT_NEAR(ours.range, c.range, 1.0) << c.name;
    }
  }
}

}  // namespace
