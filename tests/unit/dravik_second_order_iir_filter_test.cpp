/*
 * Checks a second-order filter section that is built from 48 kHz coefficients and re-derived for
 * other rates by design(), which also takes the channel count and clears the state. Helpers build
 * a section, push multi-channel signals through it in calls of chosen lengths, and compute a
 * reference on the mono engine. Signal comparisons demand exact equality, so a change of rounding
 * or of operation order in the filter shows up here. A filter carries state from call to call, so
 * a test that compares two paths gives each path its own filters, designs them alike and feeds
 * both the same pieces in order.
 */
#include "dravik/second_order_iir_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dravik/iir.h"
#include "support/signals.h"

namespace dravik {
namespace {

// The two K-weighting stages of ITU-R BS.1770 at 48 kHz: the high shelf and
// the high-pass.
const BiquadCoefficients kShelf48k = {1.53512485958697, -2.69169618940638, 1.19839281085285,
                                      -1.69065929318241, 0.73248077421585};
// The numerator 1, -2, 1 sums to exactly 0 at z = 1, so this stage passes no DC. The redesign test
// relies on that to demand exact relations between b0, b1 and b2.
const BiquadCoefficients kHighPass48k = {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};

// The result is not ready to filter: design() has to run first, since process() leaves the samples
// as they are until then.
SecondOrderIIRFilter make_filter(const BiquadCoefficients& c) {
  return SecondOrderIIRFilter(c.b0, c.b1, c.b2, c.a1, c.a2);
}

// Scales the value so that the wanted digits stand left of the decimal point, rounds to an integer
// and scales back. For -2.654 and 3 digits the exponent is 0, the scale 100, and -265.4 becomes
// -265, then -2.65. For 0.7126 the exponent is -1, the scale 1000, and the result 0.713.
double round_to_significant(double value, int digits) {
  // Zero has no finite logarithm, and converting the infinite exponent to int would be undefined.
  if (value == 0.0) return 0.0;
  const double scale =
      std::pow(10.0, digits - 1 - static_cast<int>(std::floor(std::log10(std::fabs(value)))));
  // An integer divided by an exact power of ten gives the double nearest to the decimal value,
  // which is also what a literal such as 2.65 holds. That is why the callers can compare with
  // EXPECT_EQ.
  return std::round(value * scale) / scale;
}

// Filters every channel in place, in calls of the given lengths.
void run_in_calls(SecondOrderIIRFilter& filter, std::vector<std::vector<float>>& channels,
                  const std::vector<int>& call_lengths) {
  // One offset serves all channels, so they must be equally long and the call lengths must not add
  // up to more than that. A smaller total leaves the tail unfiltered. A length of 0 still makes a
  // call, which must not disturb the state.
  int done = 0;
  for (int length : call_lengths) {
    std::vector<float*> pointers;
    for (auto& ch : channels) pointers.push_back(ch.data() + done);
    filter.process(pointers.data(), length, static_cast<int>(channels.size()));
    done += length;
  }
}

// The designed section rounded to float, run on the mono engine.
std::vector<float> mono_reference(const BiquadCoefficients& c, std::vector<float> x) {
  // A new engine for each call, so the reference starts without history from an earlier channel or
  // case.
  IIR<float> iir;
  // Each double is rounded to float once, here. Exact equality with this reference therefore binds
  // the tested filter to the same rounded coefficients, not just to a similar response.
  iir.set_coefficients({1.0f, static_cast<float>(c.b0), static_cast<float>(c.b1),
                        static_cast<float>(c.b2), 1.0f, static_cast<float>(c.a1),
                        static_cast<float>(c.a2)});
  // x was taken by value, so filtering it in place leaves the caller's signal intact for other
  // comparisons.
  std::vector<float*> io = {x.data()};
  iir.process(io, io, static_cast<int>(x.size()));
  return x;
}

// The detour over 44.1 kHz matters: the second design must start from the constructor's
// coefficients. Deriving 48 kHz from the 44.1 kHz result would bring in rounding errors, and the
// exact comparisons would fail.
TEST(DravikSecondOrderIIRFilter, DesignAt48kKeepsTheConstructorCoefficients) {
  for (const BiquadCoefficients& c : {kShelf48k, kHighPass48k}) {
    SecondOrderIIRFilter filter = make_filter(c);
    filter.design(44100.0, 2);
    filter.design(48000.0, 2);
    const BiquadCoefficients& got = filter.coefficients();
    EXPECT_EQ(got.b0, c.b0);
    EXPECT_EQ(got.b1, c.b1);
    EXPECT_EQ(got.b2, c.b2);
    EXPECT_EQ(got.a1, c.a1);
    EXPECT_EQ(got.a2, c.a2);
  }
}

TEST(DravikSecondOrderIIRFilter, LoudnessStagesAt44k1ToThreeSignificantDigits) {
  struct Case {
    const char* name;
    BiquadCoefficients reference;
    BiquadCoefficients want;
  };
  const Case cases[] = {
      {"shelf", kShelf48k, {1.53, -2.65, 1.17, -1.66, 0.713}},
      {"high-pass", kHighPass48k, {1.00, -2.00, 1.00, -1.99, 0.989}},
  };
  for (const Case& c : cases) {
    SecondOrderIIRFilter filter = make_filter(c.reference);
    filter.design(44100.0, 2);
    const BiquadCoefficients& got = filter.coefficients();
    // Rounding sets the tolerance: 1.53 accepts values from about 1.525 to 1.535, and 0.713 those
    // from about 0.7125 to 0.7135. The unrounded value is printed so that a near miss can be told
    // from a wrong formula.
    EXPECT_EQ(round_to_significant(got.b0, 3), c.want.b0) << c.name << " b0 " << got.b0;
    EXPECT_EQ(round_to_significant(got.b1, 3), c.want.b1) << c.name << " b1 " << got.b1;
    EXPECT_EQ(round_to_significant(got.b2, 3), c.want.b2) << c.name << " b2 " << got.b2;
    EXPECT_EQ(round_to_significant(got.a1, 3), c.want.a1) << c.name << " a1 " << got.a1;
    EXPECT_EQ(round_to_significant(got.a2, 3), c.want.a2) << c.name << " a2 " << got.a2;
  }
}

// The bilinear transform maps DC to DC and Nyquist to Nyquist, so the gains
// there survive every re-design; the high-pass keeps its double zero at DC.
TEST(DravikSecondOrderIIRFilter, RedesignKeepsTheGainsAtDcAndNyquist) {
  // Evaluates the transfer function at a real z, where 1 is DC and -1 is Nyquist. For the shelf at
  // 48 kHz, numerator and denominator at DC are both about 0.0418, a gain of 1; at Nyquist the
  // gain is about 1.585.
  auto gain_at = [](const BiquadCoefficients& c, double z) {
    return (c.b0 + c.b1 / z + c.b2 / (z * z)) / (1.0 + c.a1 / z + c.a2 / (z * z));
  };
  for (double rate : {8000.0, 22050.0, 44100.0, 96000.0, 192000.0}) {
    SecondOrderIIRFilter shelf = make_filter(kShelf48k);
    shelf.design(rate, 1);
    EXPECT_NEAR(gain_at(shelf.coefficients(), 1.0), gain_at(kShelf48k, 1.0), 1e-9) << rate;
    EXPECT_NEAR(gain_at(shelf.coefficients(), -1.0), gain_at(kShelf48k, -1.0), 1e-9) << rate;

    SecondOrderIIRFilter high_pass = make_filter(kHighPass48k);
    high_pass.design(rate, 1);
    const BiquadCoefficients& hp = high_pass.coefficients();
    // Exact, because b0 + b1 + b2 must cancel completely. The poles lie close to z = 1: at 48 kHz
    // the denominator there is about 2.5e-5, so a numerator off by only 1e-9 would already give a
    // DC gain of about 4e-5.
    EXPECT_EQ(hp.b2, hp.b0) << rate;
    EXPECT_EQ(hp.b1, -2.0 * hp.b0) << rate;
    EXPECT_NEAR(gain_at(hp, -1.0), gain_at(kHighPass48k, -1.0), 1e-9) << rate;
  }
}

// One, two and four channels: every channel is filtered on its own with the
// designed coefficients, whatever the calls look like.
TEST(DravikSecondOrderIIRFilter, EveryChannelIsFilteredIndependentlyAcrossCalls) {
  struct Case {
    int channels;
    std::vector<int> calls;
  };
  // The lengths of each case add up to the 300 samples of the signal. The split cases need the
  // state carried over, also after a call of a single sample, and the empty call in the last case
  // must change nothing.
  const Case cases[] = {{1, {300}}, {1, {17, 283}}, {2, {300}}, {2, {1, 150, 149}},
                        {4, {300}}, {4, {100, 0, 200}}};
  for (const Case& c : cases) {
    SecondOrderIIRFilter filter = make_filter(kShelf48k);
    filter.design(44100.0, c.channels);
    std::vector<std::vector<float>> signals;
    for (int ch = 0; ch < c.channels; ++ch) {
      // The seed differs by channel. With equal signals, swapped channels or state shared between
      // them could go unnoticed.
      signals.push_back(aml_test::random_floats(300, static_cast<unsigned>(ch + 1)));
    }
    std::vector<std::vector<float>> filtered = signals;
    run_in_calls(filter, filtered, c.calls);
    for (int ch = 0; ch < c.channels; ++ch) {
      // The coefficients are read back after design(), so the reference runs the 44.1 kHz section
      // and not the 48 kHz one given to the constructor.
      EXPECT_EQ(filtered[ch], mono_reference(filter.coefficients(), signals[ch]))
          << c.channels << " channels, " << c.calls.size() << " calls, channel " << ch;
    }
  }
}

// The cascade gives the samples of the two stages run one after the other,
// bit for bit, and leaves both stages' states as those calls would.
TEST(DravikSecondOrderIIRFilter, CascadeEqualsTheTwoStagesInTurn) {
  struct Case {
    int channels;
    std::vector<int> calls;
  };
  // Only the split cases test the states: a wrong state left by one call shows in the outputs of
  // the next. In {399, 0, 1} the last sample depends on the state surviving an empty call.
  const Case cases[] = {{1, {400}}, {1, {1, 250, 149}}, {2, {400}}, {2, {399, 0, 1}},
                        {3, {400}}, {3, {100, 300}}};
  for (const Case& c : cases) {
    SecondOrderIIRFilter shelf = make_filter(kShelf48k);
    SecondOrderIIRFilter high_pass = make_filter(kHighPass48k);
    SecondOrderIIRFilter shelf_in_turn = make_filter(kShelf48k);
    SecondOrderIIRFilter high_pass_in_turn = make_filter(kHighPass48k);
    // All four get the same rate and channel count, so both pairs start with equal coefficients
    // and zero state.
    for (SecondOrderIIRFilter* f : {&shelf, &high_pass, &shelf_in_turn, &high_pass_in_turn}) {
      f->design(44100.0, c.channels);
    }
    std::vector<std::vector<float>> cascaded;
    for (int ch = 0; ch < c.channels; ++ch) {
      cascaded.push_back(aml_test::random_floats(400, static_cast<unsigned>(ch + 11)));
    }
    std::vector<std::vector<float>> in_turn = cascaded;
    int done = 0;
    for (int length : c.calls) {
      std::vector<float*> a, b;
      for (int ch = 0; ch < c.channels; ++ch) {
        a.push_back(cascaded[ch].data() + done);
        b.push_back(in_turn[ch].data() + done);
      }
      // The shelf comes first here and in the separate calls below. The swapped order has the same
      // ideal response but can round differently, which would break the exact comparison.
      SecondOrderIIRFilter::process_cascade(shelf, high_pass, a.data(), length, c.channels);
      shelf_in_turn.process(b.data(), length, c.channels);
      high_pass_in_turn.process(b.data(), length, c.channels);
      done += length;
    }
    for (int ch = 0; ch < c.channels; ++ch) {
      EXPECT_EQ(cascaded[ch], in_turn[ch])
          << c.channels << " channels, " << c.calls.size() << " calls, channel " << ch;
    }
  }
}

// The energy pass equals squaring the outputs of process_cascade one by one
// and summing them in double precision, bit for bit: through a loud start
// and the decay after it, where outputs pass below 2^-63 and their squares
// are subnormal floats. Other channel counts are refused.
TEST(DravikSecondOrderIIRFilter, CascadeEnergyEqualsTheSquaredOutputs) {
  // One second in ten pieces of 4800 samples, so the states pass through nine piece boundaries
  // during the decay.
  constexpr int kSamples = 48000;
  constexpr int kPiece = 4800;
  for (const int channels : {1, 2}) {
    SecondOrderIIRFilter shelf = make_filter(kShelf48k);
    SecondOrderIIRFilter high_pass = make_filter(kHighPass48k);
    SecondOrderIIRFilter shelf_written = make_filter(kShelf48k);
    SecondOrderIIRFilter high_pass_written = make_filter(kHighPass48k);
    for (SecondOrderIIRFilter* f : {&shelf, &high_pass, &shelf_written, &high_pass_written}) {
      f->design(48000.0, channels);
    }
    std::vector<std::vector<float>> input;
    for (int ch = 0; ch < channels; ++ch) {
      input.push_back(aml_test::random_floats(kSamples, static_cast<unsigned>(ch + 3)));
      // 40 ms of noise, then digital silence that the filters decay into.
      std::fill(input.back().begin() + 1920, input.back().end(), 0.0f);
    }
    // This copy is overwritten by process_cascade, while cascade_energy reads the untouched input
    // and returns only sums.
    std::vector<std::vector<float>> written = input;
    // Guards the test itself: without it, a decay that never reached subnormal squares would pass
    // while leaving that range unchecked. It starts anew for each channel count.
    bool subnormal_squares = false;
    for (int done = 0; done < kSamples; done += kPiece) {
      std::vector<const float*> in;
      std::vector<float*> out;
      for (int ch = 0; ch < channels; ++ch) {
        in.push_back(input[ch].data() + done);
        out.push_back(written[ch].data() + done);
      }
      // Added to what the sums hold; from zero in the quiet pieces, where
      // the smallest squares decide them.
      const double start = done == 0 ? 0.5 : 0.0;
      double energies[2] = {start, start};
      double expected[2] = {start, start};
      // Both pairs advance by one piece per round, so the energy pass must also leave its states
      // as process_cascade does, or the next piece would differ.
      ASSERT_TRUE(SecondOrderIIRFilter::cascade_energy(shelf, high_pass, in.data(), kPiece,
                                                       channels, energies));
      SecondOrderIIRFilter::process_cascade(shelf_written, high_pass_written, out.data(), kPiece,
                                            channels);
      for (int ch = 0; ch < channels; ++ch) {
        for (int i = 0; i < kPiece; ++i) {
          // The square is rounded to float before it is widened. An output of 1e-20 squares to
          // 1e-40, which a float holds with reduced precision. Squaring in double would keep more
          // digits and give another sum.
          const float square = out[ch][i] * out[ch][i];
          // The bound is the smallest normal float, 2^-126. Exact zeros are left out, as they say
          // nothing about subnormal handling.
          subnormal_squares = subnormal_squares || (square != 0.0f && square < 1.17549435e-38f);
          expected[ch] += static_cast<double>(square);
        }
        EXPECT_EQ(energies[ch], expected[ch]) << channels << " channels, channel " << ch
                                              << ", samples from " << done;
      }
    }
    EXPECT_TRUE(subnormal_squares) << channels << " channels";
  }
  SecondOrderIIRFilter shelf = make_filter(kShelf48k);
  SecondOrderIIRFilter high_pass = make_filter(kHighPass48k);
  // Designed for three channels, so that the refusal comes from the channel count and not from a
  // filter that was never prepared.
  shelf.design(48000.0, 3);
  high_pass.design(48000.0, 3);
  std::vector<float> zeros(8, 0.0f);
  const float* three[3] = {zeros.data(), zeros.data(), zeros.data()};
  double energies[3] = {};
  EXPECT_FALSE(SecondOrderIIRFilter::cascade_energy(shelf, high_pass, three, 8, 3, energies));
}

TEST(DravikSecondOrderIIRFilter, DesignRestartsFromZeroState) {
  for (int channels : {1, 2, 3}) {
    SecondOrderIIRFilter used = make_filter(kHighPass48k);
    used.design(44100.0, channels);
    std::vector<std::vector<float>> warmup(channels, aml_test::random_floats(100, 9));
    run_in_calls(used, warmup, {100});
    // Rate and channel count are the same as before, so a design() that returned early on
    // unchanged arguments would keep the warm-up's state and fail here.
    used.design(44100.0, channels);

    SecondOrderIIRFilter fresh = make_filter(kHighPass48k);
    fresh.design(44100.0, channels);
    // All channels may carry the same signal here, since the comparison is with a fresh filter and
    // not between channels.
    std::vector<std::vector<float>> a(channels, aml_test::random_floats(100, 10));
    std::vector<std::vector<float>> b = a;
    run_in_calls(used, a, {100});
    run_in_calls(fresh, b, {100});
    EXPECT_EQ(a, b) << channels << " channels";
  }
}

TEST(DravikSecondOrderIIRFilter, IgnoresNullChannelsAndCallsBeforeDesign) {
  // A constant 0.5 shows whether the filter ran: the shelf's first output would be about 1.535 *
  // 0.5 = 0.77.
  std::vector<float> samples(8, 0.5f);
  float* channels[] = {samples.data(), nullptr};

  SecondOrderIIRFilter undesigned = make_filter(kShelf48k);
  undesigned.process(channels, 8, 1);
  EXPECT_EQ(samples, std::vector<float>(8, 0.5f)) << "before design";

  SecondOrderIIRFilter filter = make_filter(kShelf48k);
  // Designed this time, so the calls below can only be ignored because of their arguments.
  filter.design(48000.0, 1);
  filter.process(nullptr, 8, 1);
  filter.process(channels, 8, 0);
  EXPECT_EQ(samples, std::vector<float>(8, 0.5f)) << "null array or no channels";
}

}  // namespace
}  // namespace dravik
