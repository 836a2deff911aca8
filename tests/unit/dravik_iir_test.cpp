/*
 * Checks a second-order IIR filter that runs on one or two channels, as chosen by the first entry
 * of its coefficient list. Tests build the list with coefficient_list, feed impulses or seeded
 * noise through process, and compare with powers of two, a plain recurrence or a second filter
 * object. Filter state lives in the IIR object between calls, so comparisons start from a new
 * object or from reset. Most comparisons are exact, so the order of the arithmetic matters as well
 * as its result.
 */
#include "dravik/iir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/signals.h"


namespace dravik {
namespace {

// The a coefficients are subtracted in the recurrence, so a pole at +0.5 is written as a1 = -0.5.
struct Section {
  float b0, b1, b2, a1, a2;
};

// A resonant low-pass section; its state stays far from the subnormal range
// on the random test signals.
constexpr Section kLowPass = {0.0200834f, 0.0401668f, 0.0200834f, -1.5610181f, 0.6413515f};

// Builds the seven entries set_coefficients takes: the form, three b values, a fixed 1 in the
// place of a0, then a1 and a2. The values must therefore already be divided by a0.
std::vector<float> coefficient_list(float form, const Section& s) {
  return {form, s.b0, s.b1, s.b2, 1.0f, s.a1, s.a2};
}

// The recurrence as plain single-precision code (transposed direct form II).
std::vector<float> reference_filter(const Section& s, const std::vector<float>& x) {
  std::vector<float> y(x.size());
  float s1 = 0, s2 = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    y[i] = s.b0 * x[i] + s1;
    // s1 needs the s2 of the previous sample, so it is updated first. The brackets fix the order
    // of rounding, which the bit-for-bit comparisons depend on.
    s1 = (s2 + s.b1 * x[i]) - s.a1 * y[i];
    s2 = s.b2 * x[i] - s.a2 * y[i];
  }
  return y;
}

// Runs one IIR over `channels` (one or two) in place, in calls of the given
// lengths.
void run_in_calls(IIR<float>& iir, std::vector<std::vector<float>>& channels,
                  const std::vector<int>& call_lengths) {
  // Counts the samples already filtered, so each call continues where the last one ended. The
  // lengths may add up to at most the channel size, as nothing here checks it.
  int done = 0;
  for (int length : call_lengths) {
    std::vector<float*> io;
    for (auto& ch : channels) io.push_back(ch.data() + done);
    iir.process(io, io, length);
    done += length;
  }
}

const float kForms[] = {1.0f, 2.0f};

std::string form_name(float form) { return form == 1.0f ? "mono" : "stereo"; }

TEST(DravikIIR, ImpulseThroughOnePoleSectionHalvesEverySample) {
  // With an impulse, y[0] = 1 leaves a state of 0.5, so y[1] = 0.5 and the state becomes 0.25.
  // Powers of two are exact in float, so the test can demand equality.
  const Section one_pole = {1, 0, 0, -0.5f, 0};
  for (float form : kForms) {
    IIR<float> iir;
    iir.set_coefficients(coefficient_list(form, one_pole));
    // The form value doubles as the number of channels: 1 for mono, 2 for stereo.
    std::vector<std::vector<float>> channels(static_cast<int>(form), std::vector<float>(40, 0.0f));
    for (auto& ch : channels) ch[0] = 1.0f;
    run_in_calls(iir, channels, {40});
    for (std::size_t c = 0; c < channels.size(); ++c) {
      for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(channels[c][i], std::ldexp(1.0f, -i))
            << form_name(form) << " channel " << c << " sample " << i;
      }
    }
  }
}

// A state decaying below the normal range ends at zero instead of circling
// among subnormal numbers, and the caller's floating-point mode survives.
TEST(DravikIIR, DecayBelowTheNormalRangeEndsAtZero) {
  const Section one_pole = {1, 0, 0, -0.5f, 0};
  constexpr int kSmallestNormalExponent = -126;
  for (float form : kForms) {
    IIR<float> iir;
    iir.set_coefficients(coefficient_list(form, one_pole));
    std::vector<std::vector<float>> channels(static_cast<int>(form), std::vector<float>(160, 0.0f));
    for (auto& ch : channels) ch[0] = 1.0f;
    // The second call begins at sample 100, so the output passes the smallest normal value, at
    // sample 126, inside that call. Flushing must therefore work on state carried over from an
    // earlier call.
    run_in_calls(iir, channels, {100, 60});
    for (std::size_t c = 0; c < channels.size(); ++c) {
      for (int i = 0; i < 160; ++i) {
        // Sample 126 is 2^-126, the last normal value; from sample 127 on exact zero is expected.
        const float expected = i <= -kSmallestNormalExponent ? std::ldexp(1.0f, -i) : 0.0f;
        EXPECT_EQ(channels[c][i], expected)
            << form_name(form) << " channel " << c << " sample " << i;
      }
    }
    // volatile forces the multiplication to happen at run time, under the floating-point mode
    // process left behind. If flushing were still on, half would be 0 instead of 2^-127.
    volatile float smallest_normal = std::ldexp(1.0f, kSmallestNormalExponent);
    volatile float half = smallest_normal * 0.5f;
    EXPECT_EQ(half, std::ldexp(1.0f, kSmallestNormalExponent - 1))
        << form_name(form) << ": subnormal results are the caller's again after process";
  }
}

// Both forms compute the plain recurrence bit for bit; the stereo form keeps
// its two channels apart.
TEST(DravikIIR, BothFormsEqualThePlainRecurrencePerChannel) {
  const std::vector<float> left = aml_test::random_floats(301, 1);
  // A different seed for the right channel makes swapped or mixed channels show up.
  const std::vector<float> right = aml_test::random_floats(301, 2);
  const std::vector<float> want_left = reference_filter(kLowPass, left);
  const std::vector<float> want_right = reference_filter(kLowPass, right);

  IIR<float> mono;
  mono.set_coefficients(coefficient_list(1, kLowPass));
  std::vector<std::vector<float>> mono_io = {left};
  run_in_calls(mono, mono_io, {301});
  EXPECT_EQ(mono_io[0], want_left) << "mono";

  IIR<float> stereo;
  stereo.set_coefficients(coefficient_list(2, kLowPass));
  std::vector<std::vector<float>> stereo_io = {left, right};
  run_in_calls(stereo, stereo_io, {301});
  EXPECT_EQ(stereo_io[0], want_left) << "stereo channel 0";
  EXPECT_EQ(stereo_io[1], want_right) << "stereo channel 1";
}

TEST(DravikIIR, StateCarriesAcrossCalls) {
  // The lengths in each row add up to 256. The zero entries check that an empty call leaves the
  // state as it was.
  const std::vector<std::vector<int>> splits = {
      {0, 256}, {1, 255}, {7, 249}, {128, 128}, {255, 1}, {3, 0, 100, 53, 100}};
  for (float form : kForms) {
    std::vector<std::vector<float>> whole = {aml_test::random_floats(256, 3), aml_test::random_floats(256, 4)};
    // Mono keeps only the first signal, so the number of pointers passed to process matches the
    // form.
    whole.resize(static_cast<int>(form));
    IIR<float> one_call;
    one_call.set_coefficients(coefficient_list(form, kLowPass));
    run_in_calls(one_call, whole, {256});
    for (const auto& split : splits) {
      std::vector<std::vector<float>> pieces = {aml_test::random_floats(256, 3), aml_test::random_floats(256, 4)};
      pieces.resize(static_cast<int>(form));
      IIR<float> iir;
      iir.set_coefficients(coefficient_list(form, kLowPass));
      run_in_calls(iir, pieces, split);
      EXPECT_EQ(pieces, whole) << form_name(form) << " split at " << split[0];
    }
  }
}

TEST(DravikIIR, SeparateOutputEqualsInPlace) {
  for (float form : kForms) {
    const int n_ch = static_cast<int>(form);
    std::vector<std::vector<float>> in = {aml_test::random_floats(100, 5), aml_test::random_floats(100, 6)};
    in.resize(n_ch);
    const std::vector<std::vector<float>> original = in;
    std::vector<std::vector<float>> out(n_ch, std::vector<float>(100, 0.0f));

    IIR<float> in_place;
    in_place.set_coefficients(coefficient_list(form, kLowPass));
    run_in_calls(in_place, in, {100});

    IIR<float> separate;
    separate.set_coefficients(coefficient_list(form, kLowPass));
    std::vector<float*> inputs, outputs;
    // process takes non-const pointers, so it gets a copy, and original stays available to prove
    // the input was not written.
    std::vector<std::vector<float>> source = original;
    for (int c = 0; c < n_ch; ++c) {
      inputs.push_back(source[c].data());
      outputs.push_back(out[c].data());
    }
    separate.process(inputs, outputs, 100);
    // By now in holds the result of the in-place run, so it is the expected output.
    EXPECT_EQ(out, in) << form_name(form);
    EXPECT_EQ(source, original) << form_name(form) << ": input left unchanged";
  }
}

TEST(DravikIIR, UnknownFormsAndEmptyCallsWriteNothing) {
  struct Case {
    const char* name;
    std::vector<float> coefficients;
    int num_samples;
  };
  // The short list names a valid form but lacks the coefficients, and the last two rows have valid
  // coefficients, so there only the sample count can stop the write.
  const Case cases[] = {
      {"form 0", coefficient_list(0, kLowPass), 16},
      {"form 3", coefficient_list(3, kLowPass), 16},
      // Selectors no int can hold.
      {"form NaN", coefficient_list(std::numeric_limits<float>::quiet_NaN(), kLowPass), 16},
      {"form +inf", coefficient_list(std::numeric_limits<float>::infinity(), kLowPass), 16},
      {"form -1e30", coefficient_list(-1e30f, kLowPass), 16},
      {"list too short", {1.0f, 1.0f}, 16},
      {"no samples", coefficient_list(2, kLowPass), 0},
      {"negative count", coefficient_list(2, kLowPass), -5},
  };
  for (const Case& c : cases) {
    IIR<float> iir;
    iir.set_coefficients(c.coefficients);
    // Both buffers hold 7, a value the filter would change, so any processing would be seen.
    std::vector<float> a(16, 7.0f), b(16, 7.0f);
    std::vector<float*> io = {a.data(), b.data()};
    iir.process(io, io, c.num_samples);
    EXPECT_EQ(a, std::vector<float>(16, 7.0f)) << c.name;
    EXPECT_EQ(b, std::vector<float>(16, 7.0f)) << c.name;
  }
  IIR<float> unset;
  std::vector<float> a(16, 7.0f);
  std::vector<float*> io = {a.data(), a.data()};
  unset.process(io, io, 16);
  EXPECT_EQ(a, std::vector<float>(16, 7.0f)) << "no coefficients set";
}

TEST(DravikIIR, ResetRestartsLikeAFreshEngine) {
  for (float form : kForms) {
    const int n_ch = static_cast<int>(form);
    IIR<float> used;
    used.set_coefficients(coefficient_list(form, kLowPass));
    std::vector<std::vector<float>> warmup(n_ch, aml_test::random_floats(50, 7));
    run_in_calls(used, warmup, {50});
    // The coefficients are not set again afterwards, so reset must clear the state and keep them.
    used.reset();

    IIR<float> fresh;
    fresh.set_coefficients(coefficient_list(form, kLowPass));
    // Noise with another seed follows the warm-up; any state left from those 50 samples would make
    // the outputs differ.
    std::vector<std::vector<float>> a(n_ch, aml_test::random_floats(64, 8));
    std::vector<std::vector<float>> b = a;
    run_in_calls(used, a, {64});
    run_in_calls(fresh, b, {64});
    EXPECT_EQ(a, b) << form_name(form);
  }
}

}  // namespace
}  // namespace dravik
