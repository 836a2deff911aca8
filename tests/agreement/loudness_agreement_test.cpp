// The integrated loudness agrees with libebur128's, and the loudness range
// with an exact EBU Tech 3342 reading of whole 3 s windows every 100 ms, on
// generated programmes of 1 s to 10 min at 44.1 and 48 kHz, mono and stereo.
// libebur128 gates its range blocks once a second, so its range is no
// yardstick for programmes of a minute or less; the reading here takes the
// same 10 Hz blocks as the meter, with its own K-weighting in double
// precision, designed for the rate from the filters' analog prototypes.
//
// The meter's integrated loudness is the energy mean of 0.1 LU bin values
// above a relative gate truncated to a bin. A block's bin is up to 0.05 LU
// off its value, and blocks of the bin the gate falls in are left out, so a
// programme of a few dozen blocks can differ by some hundredths of an LU
// (one block of 67 left out of a 7 s programme: +0.08 LU). Such errors
// average out over longer programmes: from 30 s on the reading agrees with
// libebur128's exact mean within 0.02 LU; shorter ones within EBU Tech
// 3341's 0.1 LU.
#include <audio_metrics_lite/RadizIzedevuDaza.h>

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agreement/programme_material.h"
#include "support/config_documents.h"

namespace {

using aml_test::Material;
using NORVA::RadizIzedevuDaza::RadizIzedevuDaza;

constexpr int kOk = NORVA::RadizIzedevuDaza::OK_AUDIO_METRICS_LITE;
constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxBlock = 4096;
constexpr double kNoValue = -300.0;
// BS.1770: loudness = -0.691 + 10 log10(mean square).
constexpr double kLoudnessOffset = -0.691;

double loudness_of(double mean_square) { return kLoudnessOffset + 10.0 * std::log10(mean_square); }

struct Stream {
  Material material;
  int rate;
  int channels;
  double seconds;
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

struct Reading {
  double integrated;
  double range;
  double lra_start, lra_end;
};

Reading our_reading(const std::vector<float>& frames, const Stream& s) {
  RadizIzedevuDaza engine;
  EXPECT_EQ(engine.init(), kOk);
  nlohmann::json alg = aml_test::all_measurements_off();
  alg["loudness"] = true;
  EXPECT_EQ(engine.prepare(aml_test::make_config(s.rate, s.channels, kMaxBlock, alg)), kOk);
  const int64_t total = static_cast<int64_t>(frames.size()) / s.channels;
  std::vector<float> block;
  for (int64_t start = 0; start < total; start += kMaxBlock) {
    const int n = static_cast<int>(std::min<int64_t>(kMaxBlock, total - start));
    block.assign(frames.begin() + start * s.channels, frames.begin() + (start + n) * s.channels);
    EXPECT_EQ(engine.process(block.data(), n, s.channels), kOk);
  }
  EXPECT_EQ(engine.process_tail(), kOk);
  const nlohmann::json loudness = nlohmann::json::parse(engine.get_result()).at("loudness");
  return {loudness.at("integrated_loudness").get<double>(),
          loudness.at("loudness_range").get<double>(), loudness.at("lra_start").get<double>(),
          loudness.at("lra_end").get<double>()};
}

double libebur128_integrated(const std::vector<float>& frames, const Stream& s) {
  ebur128_state* state = ebur128_init(static_cast<unsigned>(s.channels),
                                      static_cast<unsigned long>(s.rate), EBUR128_MODE_I);
  EXPECT_NE(state, nullptr);
  if (state == nullptr) return kNoValue;
  EXPECT_EQ(ebur128_add_frames_float(state, frames.data(), frames.size() / s.channels),
            EBUR128_SUCCESS);
  double integrated = kNoValue;
  EXPECT_EQ(ebur128_loudness_global(state, &integrated), EBUR128_SUCCESS);
  ebur128_destroy(&state);
  return integrated;
}

// A biquad in transposed direct form II, in double precision.
class Biquad {
 public:
  Biquad(double b0, double b1, double b2, double a1, double a2)
      : b0_(b0), b1_(b1), b2_(b2), a1_(a1), a2_(a2) {}
  double run(double x) {
    const double y = b0_ * x + z1_;
    z1_ = b1_ * x - a1_ * y + z2_;
    z2_ = b2_ * x - a2_ * y;
    return y;
  }

 private:
  double b0_, b1_, b2_, a1_, a2_;
  double z1_ = 0.0, z2_ = 0.0;
};

// The BS.1770 high shelf for `rate`, from its analog prototype (centre
// 1681.97 Hz, gain 4.0 dB, Q 0.7072).
Biquad high_shelf(double rate) {
  const double k = std::tan(kPi * 1681.974450955533 / rate);
  const double q = 0.7071752369554196;
  const double vh = std::pow(10.0, 3.999843853973347 / 20.0);
  const double vb = std::pow(vh, 0.4996667741545416);
  const double a0 = 1.0 + k / q + k * k;
  return Biquad((vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0,
                (vh - vb * k / q + k * k) / a0, 2.0 * (k * k - 1.0) / a0,
                (1.0 - k / q + k * k) / a0);
}

// The BS.1770 high pass (RLB) for `rate` (corner 38.14 Hz, Q 0.5003).
Biquad high_pass(double rate) {
  const double k = std::tan(kPi * 38.13547087602444 / rate);
  const double q = 0.5003270373238773;
  const double a0 = 1.0 + k / q + k * k;
  return Biquad(1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0);
}

// EBU Tech 3342 on whole 3 s windows every 100 ms: blocks above -70 LUFS
// and no more than 20 LU below their energy mean, 10th to 95th percentile
// (nearest rank). No value while no window is whole.
std::optional<double> whole_window_range(const std::vector<float>& frames, const Stream& s) {
  const int step = s.rate / 10;
  const int64_t total = static_cast<int64_t>(frames.size()) / s.channels;
  std::vector<double> step_energies;  // sum over the channels, weight 1
  for (int c = 0; c < s.channels; ++c) {
    Biquad shelf = high_shelf(s.rate);
    Biquad pass = high_pass(s.rate);
    for (int64_t i = 0; i + step <= total; i += step) {
      double energy = 0.0;
      for (int64_t j = i; j < i + step; ++j) {
        const double y = pass.run(shelf.run(frames[static_cast<std::size_t>(j * s.channels + c)]));
        energy += y * y;
      }
      const std::size_t index = static_cast<std::size_t>(i / step);
      if (c == 0) step_energies.push_back(0.0);
      step_energies[index] += energy;
    }
  }
  constexpr int kWindowSteps = 30;
  std::vector<double> blocks;  // mean squares of the whole windows
  double window = 0.0;
  for (std::size_t i = 0; i < step_energies.size(); ++i) {
    window += step_energies[i];
    if (i >= kWindowSteps) window -= step_energies[i - kWindowSteps];
    if (i + 1 >= kWindowSteps) blocks.push_back(window / (kWindowSteps * step));
  }
  std::vector<double> gated;
  double sum = 0.0;
  for (double z : blocks) {
    if (loudness_of(z) > -70.0) {
      gated.push_back(z);
      sum += z;
    }
  }
  if (gated.empty()) return std::nullopt;
  const double relative_gate = loudness_of(sum / static_cast<double>(gated.size())) - 20.0;
  std::vector<double> levels;
  for (double z : gated) {
    if (loudness_of(z) >= relative_gate) levels.push_back(loudness_of(z));
  }
  std::sort(levels.begin(), levels.end());
  const auto rank = [&](double share) {
    return levels[static_cast<std::size_t>(std::lround(static_cast<double>(levels.size() - 1) * share))];
  };
  return rank(0.95) - rank(0.10);
}

class LoudnessAgreement : public testing::TestWithParam<Stream> {};

TEST_P(LoudnessAgreement, IntegratedAsLibebur128AndRangeAsWholeWindows) {
  const Stream& s = GetParam();
  const std::vector<float> frames =
      aml_test::programme(s.material, s.rate, s.channels, s.seconds,
                          static_cast<unsigned>(s.rate + 7 * s.channels + 1000 * s.seconds));
  const Reading ours = our_reading(frames, s);
  const double peer = libebur128_integrated(frames, s);
  const std::optional<double> range = whole_window_range(frames, s);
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
  const Stream format{Material::kMusic, 48000, 2, 0.0};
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
    const Reading ours = our_reading(stereo_sine_segments(c.segments), format);
    if (!std::isnan(c.integrated)) {
      EXPECT_NEAR(ours.integrated, c.integrated, 0.1) << c.name;
    }
    if (!std::isnan(c.range)) {
      EXPECT_NEAR(ours.range, c.range, 1.0) << c.name;
    }
  }
}

}  // namespace
