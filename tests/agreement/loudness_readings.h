// Readings of the loudness of interleaved float frames for the agreement
// tests: the meter's through the facade, libebur128's integrated loudness,
// and an exact EBU Tech 3342 loudness range of whole 3 s windows every
// 100 ms with the test's own K-weighting in double precision, designed for
// the rate from the filters' analog prototypes.
#ifndef AUDIO_METRICS_LITE_TESTS_AGREEMENT_LOUDNESS_READINGS_H
#define AUDIO_METRICS_LITE_TESTS_AGREEMENT_LOUDNESS_READINGS_H

#include <audio_metrics_lite/RadizIzedevuDaza.h>

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/config_documents.h"

namespace aml_test {

struct Format {
  int rate;
  int channels;
};

constexpr int kReadingOk = NORVA::RadizIzedevuDaza::OK_AUDIO_METRICS_LITE;
// Frames per process call of the meter's reading.
constexpr int kReadingBlock = 4096;
constexpr double kReadingPi = 3.14159265358979323846;

// The value the report gives for a loudness that does not exist.
constexpr double kNoValue = -300.0;

// BS.1770: loudness = -0.691 + 10 log10(mean square).
inline double bs1770_loudness(double mean_square) {
  return -0.691 + 10.0 * std::log10(mean_square);
}

struct Reading {
  double integrated;
  double range;
  double lra_start, lra_end;
};

inline Reading our_reading(const std::vector<float>& frames, const Format& s) {
  NORVA::RadizIzedevuDaza::RadizIzedevuDaza engine;
  EXPECT_EQ(engine.init(), kReadingOk);
  nlohmann::json alg = all_measurements_off();
  alg["loudness"] = true;
  EXPECT_EQ(engine.prepare(make_config(s.rate, s.channels, kReadingBlock, alg)), kReadingOk);
  const int64_t total = static_cast<int64_t>(frames.size()) / s.channels;
  std::vector<float> block;
  for (int64_t start = 0; start < total; start += kReadingBlock) {
    const int n = static_cast<int>(std::min<int64_t>(kReadingBlock, total - start));
    block.assign(frames.begin() + start * s.channels, frames.begin() + (start + n) * s.channels);
    EXPECT_EQ(engine.process(block.data(), n, s.channels), kReadingOk);
  }
  EXPECT_EQ(engine.process_tail(), kReadingOk);
  const nlohmann::json loudness = nlohmann::json::parse(engine.get_result()).at("loudness");
  return {loudness.at("integrated_loudness").get<double>(),
          loudness.at("loudness_range").get<double>(), loudness.at("lra_start").get<double>(),
          loudness.at("lra_end").get<double>()};
}

inline double libebur128_integrated(const std::vector<float>& frames, const Format& s) {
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
inline Biquad high_shelf(double rate) {
  const double k = std::tan(kReadingPi * 1681.974450955533 / rate);
  const double q = 0.7071752369554196;
  const double vh = std::pow(10.0, 3.999843853973347 / 20.0);
  const double vb = std::pow(vh, 0.4996667741545416);
  const double a0 = 1.0 + k / q + k * k;
  return Biquad((vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0,
                (vh - vb * k / q + k * k) / a0, 2.0 * (k * k - 1.0) / a0,
                (1.0 - k / q + k * k) / a0);
}

// The BS.1770 high pass (RLB) for `rate` (corner 38.14 Hz, Q 0.5003).
inline Biquad high_pass(double rate) {
  const double k = std::tan(kReadingPi * 38.13547087602444 / rate);
  const double q = 0.5003270373238773;
  const double a0 = 1.0 + k / q + k * k;
  return Biquad(1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0);
}

// EBU Tech 3342 on whole 3 s windows every 100 ms: blocks above -70 LUFS
// and no more than 20 LU below their energy mean, 10th to 95th percentile
// (nearest rank). No value while no window is whole.
inline std::optional<double> whole_window_range(const std::vector<float>& frames, const Format& s) {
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
    if (bs1770_loudness(z) > -70.0) {
      gated.push_back(z);
      sum += z;
    }
  }
  if (gated.empty()) return std::nullopt;
  const double relative_gate = bs1770_loudness(sum / static_cast<double>(gated.size())) - 20.0;
  std::vector<double> levels;
  for (double z : gated) {
    if (bs1770_loudness(z) >= relative_gate) levels.push_back(bs1770_loudness(z));
  }
  std::sort(levels.begin(), levels.end());
  const auto rank = [&](double share) {
    return levels[static_cast<std::size_t>(std::lround(static_cast<double>(levels.size() - 1) * share))];
  };
  return rank(0.95) - rank(0.10);
}

}  // namespace aml_test

#endif  // AUDIO_METRICS_LITE_TESTS_AGREEMENT_LOUDNESS_READINGS_H
