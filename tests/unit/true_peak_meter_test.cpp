// The true-peak processor: its oversampling by rate and its channels.
#include "processor/true_peak_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using NORVA::RadizIzedevuDaza::AudioBlock;
using NORVA::RadizIzedevuDaza::ProcessParams;
using NORVA::RadizIzedevuDaza::TruePeakMeter;
using NORVA::RadizIzedevuDaza::true_peak_oversampling;

constexpr double kPi = 3.14159265358979323846;

TEST(TruePeakOversampling, FourBelow96kTwoBelow192kThenNone) {
  const struct {
    int sample_rate;
    int factor;
  } kCases[] = {{8000, 4},    {44100, 4},   {48000, 4},   {95999, 4}, {96000, 2},
                {176400, 2}, {191999, 2}, {192000, 1}, {384000, 1}};
  for (const auto& c : kCases) {
    EXPECT_EQ(true_peak_oversampling(c.sample_rate), c.factor) << c.sample_rate << " Hz";
  }
}

TEST(TruePeakMeter, ChannelsAndRatesReachTheirInterpolators) {
  // Left a quarter-rate sine of 0.5 with its crests between the samples
  // (samples at 0.354), right silent. 96 kHz oversamples and finds the
  // crests; 192 kHz reads the samples.
  const struct {
    int sample_rate;
    double left_db;
  } kCases[] = {{96000, -6.02}, {192000, -9.03}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.sample_rate);
    std::vector<float> left(2000);
    for (int i = 0; i < 2000; ++i) {
      const double fade = std::min(1.0, std::min(i, 1999 - i) / 200.0);
      left[i] = static_cast<float>(0.5 * fade * std::sin(kPi / 2.0 * i + kPi / 4.0));
    }
    const std::vector<float> right(2000, 0.0f);
    const float* channels[] = {left.data(), right.data(), nullptr};
    TruePeakMeter meter(true);
    meter.prepare(ProcessParams{c.sample_rate, 2, 1000, 0});
    EXPECT_EQ(meter.true_peak(), -300.0f);
    meter.process(AudioBlock{2, 2000, channels});
    EXPECT_NEAR(meter.true_peak_left(), c.left_db, 0.1);
    EXPECT_EQ(meter.true_peak_right(), -300.0f);
    EXPECT_EQ(meter.true_peak(), meter.true_peak_left());
  }
}

}  // namespace
