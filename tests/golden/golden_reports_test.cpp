// Golden reports: a corpus of generated streams whose report texts must stay
// byte for byte what they are. Each case's texts (every report it asks for,
// mid-stream and final) are reduced to one SHA-256 hash, compared with the
// hash committed in a hash file. A changed hash is a defect in the change,
// not a new golden value.
//
// The corpus runs twice: with the default loudness gating, hashed in
// golden_reports_default.txt, and with "zero_padded_gating" on, which gives
// the reports of the versions before whole-window gating, hashed in
// golden_reports.txt.
//
// To write a hash file (only when a case is added), from the top folder:
//   export AML_GOLDEN_WRITE=$PWD/tests/golden/golden_reports_default.txt
//   build/tests/golden/golden_tests --gtest_filter='*Writes*'
// and again with golden_reports.txt; the file's name picks the gating.
#include <gtest/gtest.h>

#include <audio_metrics_lite/RadizIzedevuDaza.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <ostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/config_documents.h"
#include "support/output_capture.h"

namespace {

namespace aml = NORVA::RadizIzedevuDaza;
using nlohmann::json;

// xorshift32: the same numbers with every compiler and standard library.
class Xorshift32 {
 public:
  // A state of zero would stay zero under shifts and XORs, giving a constant stream, so a zero
  // seed is replaced.
  explicit Xorshift32(uint32_t seed) : state_(seed != 0 ? seed : 0x9e3779b9u) {}
  uint32_t next() {
    // The shift amounts and their order define the sequence. Changing any of them changes the
    // noise in the corpus and with it the hashes. Unsigned arithmetic drops the bits shifted out
    // at the top.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // Uniform in [-1, 1).
  double uniform() { return static_cast<double>(next()) / 2147483648.0 - 1.0; }

 private:
  // Never zero: the constructor excludes it, and the three steps map a nonzero state to a nonzero
  // one.
  uint32_t state_;
};

// sin(x) from its Taylor series after reduction to [-pi, pi], so that the
// tones do not depend on the platform's libm.
double portable_sin(double x) {
  constexpr double kPi = 3.14159265358979323846;
  constexpr double kTwoPi = 2.0 * kPi;
  // The cast cuts toward zero, so x keeps its sign and ends within one turn of 0; the two lines
  // below fold it into [-pi, pi]. For x = 7 one turn is taken off, leaving about 0.717; for x = -4
  // none is, and adding a turn gives about 2.283. The number of turns must fit in an int64_t.
  x -= kTwoPi * static_cast<double>(static_cast<int64_t>(x / kTwoPi));
  if (x > kPi) x -= kTwoPi;
  if (x < -kPi) x += kTwoPi;
  const double x2 = x * x;
  double term = x;
  double sum = x;
  // Each term is made from the one before: n = 1 gives -x^3 / 6, n = 2 gives x^5 / 120, up to
  // x^27. At x = pi that last term is only about 2e-15, so more terms would hardly matter.
  for (int n = 1; n < 14; ++n) {
    term = -term * x2 / static_cast<double>((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

// Selects the formula that generate uses for one channel. The last two values read the finished
// left channel and so make sense for the right channel alone.
enum class Wave {
  kSilence,
  kTone,         // 997 Hz at -12 dBFS
  kLowTone,      // 60 Hz at -6 dBFS
  kTwoTone,      // 440 Hz + 3 kHz
  kNoise,        // white, uniform, about -10 dBFS RMS
  kQuietNoise,   // white, about -70 dBFS RMS
  kDullNoise,    // white noise through a one-pole low-pass at about rate/16
  kClipped,      // a tone driven 6 dB past full scale, clamped to +-1
  kDcTone,       // a tone riding on +0.3
  kBursts,       // 1 kHz bursts of 0.25 s with 0.5 s of near silence between
  kHostile,      // noise with NaN, infinities, huge and subnormal values
  kSweep,        // 50 Hz to rate/2.5, linear
  kCopyLeft,     // the left channel again (fake stereo)
  kInvertLeft,   // the left channel negated (anti-phase)
};

std::vector<float> generate(Wave wave, int rate, int64_t frames, uint32_t seed,
                            const std::vector<float>& left) {
  // The result depends on the arguments alone. For the two waves that read `left`, that vector
  // must hold at least `frames` samples; the others accept an empty one.
  std::vector<float> out(static_cast<size_t>(frames));
  // Each call starts its own sequence, so the noise of one channel does not depend on what the
  // other channel drew.
  Xorshift32 random(seed);
  const double r = rate;
  constexpr double kTwoPi = 6.28318530717958647692;
  // Filter memory, declared outside the loop because each sample builds on the previous one.
  double lowpass = 0.0;
  for (int64_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / r;
    double v = 0.0;
    switch (wave) {
      case Wave::kSilence:
        break;
      case Wave::kTone:
        v = 0.25 * portable_sin(kTwoPi * 997.0 * t);
        break;
      case Wave::kLowTone:
        v = 0.5 * portable_sin(kTwoPi * 60.0 * t);
        break;
      case Wave::kTwoTone:
        v = 0.3 * portable_sin(kTwoPi * 440.0 * t) + 0.2 * portable_sin(kTwoPi * 3000.0 * t);
        break;
      case Wave::kNoise:
        // Uniform noise has an RMS of its peak over the square root of 3: 0.55 / 1.732 is about
        // 0.318, or -10 dB.
        v = 0.55 * random.uniform();
        break;
      case Wave::kQuietNoise:
        v = 0.00055 * random.uniform();
        break;
      case Wave::kDullNoise: {
        const double a = 1.0 - 6.2831853 / 16.0;
        // The weights a (about 0.607) and 1 - a add up to 1, so the filtered value stays within
        // the range of the noise; the doubling below makes up for level lost in the filter.
        lowpass = a * lowpass + (1.0 - a) * random.uniform();
        v = 2.0 * lowpass;
        break;
      }
      case Wave::kClipped:
        // The sine is cut wherever its size exceeds 0.5, from 30 to 150 degrees of each half
        // period, so two thirds of the samples are flat at full scale.
        v = std::clamp(2.0 * portable_sin(kTwoPi * 441.0 * t), -1.0, 1.0);
        break;
      case Wave::kDcTone:
        // Swings between 0.1 and 0.5 and so never crosses zero.
        v = 0.3 + 0.2 * portable_sin(kTwoPi * 997.0 * t);
        break;
      case Wave::kBursts: {
        // Seconds since the start of the current 0.75 s cycle. At t = 1.6 two cycles are over and
        // 0.1 s remain, which falls into a burst.
        const double phase = t - 0.75 * static_cast<double>(static_cast<int64_t>(t / 0.75));
        // The sine runs on t, not on phase, so its phase follows the stream's clock. Random
        // numbers are drawn in the gaps alone.
        v = phase < 0.25 ? 0.5 * portable_sin(kTwoPi * 1000.0 * t) : 1e-4 * random.uniform();
        break;
      }
      case Wave::kHostile: {
        // Each sample draws twice, first the choice and then the noise, whether or not the noise
        // is replaced. Swapping the two draws would give another stream.
        const uint32_t pick = random.next();
        v = 0.4 * random.uniform();
        out[static_cast<size_t>(i)] = static_cast<float>(v);
        // Five of the 997 remainders replace the noise already stored, so about one sample in 200
        // is a special value.
        switch (pick % 997) {
          case 0: out[static_cast<size_t>(i)] = std::numeric_limits<float>::quiet_NaN(); break;
          case 1: out[static_cast<size_t>(i)] = std::numeric_limits<float>::infinity(); break;
          case 2: out[static_cast<size_t>(i)] = -std::numeric_limits<float>::infinity(); break;
          // Close below the largest float of about 3.4e38: finite itself, but its square overflows
          // in single precision.
          case 3: out[static_cast<size_t>(i)] = 3.0e38f; break;
          case 4: out[static_cast<size_t>(i)] = 1.0e-40f; break;
          default: break;
        }
        // Skips the common store after the switch, which would overwrite the special value with
        // the noise still in v.
        continue;
      }
      case Wave::kSweep: {
        const double f0 = 50.0;
        const double f1 = r / 2.5;
        const double span = static_cast<double>(frames) / r;
        // The phase is the integral of the frequency, hence the factor 0.5 on the quadratic term.
        // The frequency reaches f1 only at the end of the span: 19200 Hz at a rate of 48000, still
        // below half the rate.
        v = 0.4 * portable_sin(kTwoPi * (f0 * t + 0.5 * (f1 - f0) * t * t / span));
        break;
      }
      case Wave::kCopyLeft:
        // Going from float to double and back changes no bits, so the copy matches the left
        // channel exactly.
        v = left[static_cast<size_t>(i)];
        break;
      case Wave::kInvertLeft:
        v = -static_cast<double>(left[static_cast<size_t>(i)]);
        break;
    }
    out[static_cast<size_t>(i)] = static_cast<float>(v);
  }
  return out;
}

// kAlternating sends blocks with an even index interleaved and those with an odd index planar,
// within one stream.
enum class Layout { kInterleaved, kPlanar, kAlternating };

// What happens half-way through the stream.
enum class Midway { kNothing, kReset, kPrepareAgain };

// The corpus fills this struct by position, so the order of the fields matters. A new field
// belongs at the end with a default value, or the existing rows would shift.
struct GoldenCase {
  std::string name;
  int rate;
  int channels;
  // Goes to prepare and also caps each block that run_case sends.
  int max_block;
  // Must hold at least one size, each above zero: run_case takes the index modulo the count, and a
  // zero size would never advance the stream.
  std::vector<int> blocks;  // block sizes, used in turn
  Wave left;
  // Not generated for a mono case, where the rows put kSilence.
  Wave right;
  double seconds;
  json alg = json::object();       // extra "alg_param" members
  json business = json::object();  // "business_param" members
  Layout layout = Layout::kInterleaved;
  // When false, process_tail is not called, and the final report shows the state after the last
  // full call of process.
  bool tail = true;
  // Must ascend, since run_case walks the list with one index. A time past the end of the stream
  // yields no report.
  std::vector<double> reports_at = {};  // mid-stream get_result, in seconds
  Midway midway = Midway::kNothing;
  // Takes the place of alg in the second prepare; it is not merged with it.
  json alg_again = json::object();  // extra "alg_param" members for kPrepareAgain
};

json only(const char* measurement) {
  json alg = aml_test::all_measurements_off();
  // The name is the configuration's key, which can differ from the report's section: "cutoff_freq"
  // here, "cutoff_frequency" there.
  alg[measurement] = true;
  return alg;
}

std::vector<GoldenCase> corpus() {
  const json all_business_off = {
      {"enable_fake_stereo", false},  {"enable_cutoff_frequency", false},
      {"enable_clipping", false},     {"enable_pure_silence", false},
      {"enable_silence", false},      {"enable_dc_offset", false},
      {"enable_too_loud", false},     {"enable_dynamic_range", false},
      {"enable_peak_gt3", false},     {"enable_snr_lte0", false},
      {"enable_phase", false},        {"enable_noise", false},
      {"enable_calc_badrate", false}, {"enable_calc_score", false},
      {"enable_out_src_metrics", false}};
  const std::vector<int> k4096 = {4096};
  // A row's name is its key in both hash files, so renaming a case needs new entries there. Any
  // change to a row's rate, blocks, waves or switches can change its texts and so its hash.
  std::vector<GoldenCase> cases = {
      // Every rate, mono and stereo, all measurements.
      {"r8000-mono-tone", 8000, 1, 512, {512}, Wave::kTone, Wave::kSilence, 3.5},
      {"r8000-stereo-noise", 8000, 2, 256, {256, 17}, Wave::kNoise, Wave::kTone, 3.5},
      {"r11025-mono-twotone", 11025, 1, 1024, {1000}, Wave::kTwoTone, Wave::kSilence, 2.0},
      {"r16000-stereo-dull", 16000, 2, 2048, {2048}, Wave::kDullNoise, Wave::kNoise, 3.5},
      {"r22050-mono-sweep", 22050, 1, 4096, k4096, Wave::kSweep, Wave::kSilence, 2.0},
      {"r32000-stereo-twotone", 32000, 2, 1024, {1024, 333}, Wave::kTwoTone, Wave::kTone, 3.2},
      {"r44100-mono-tone", 44100, 1, 4096, k4096, Wave::kTone, Wave::kSilence, 3.5},
      {"r44100-stereo-tone-noise", 44100, 2, 4096, k4096, Wave::kTone, Wave::kNoise, 3.5},
      {"r48000-mono-noise", 48000, 1, 4096, k4096, Wave::kNoise, Wave::kSilence, 3.5},
      {"r48000-stereo-sweep", 48000, 2, 4800, {4800}, Wave::kSweep, Wave::kTwoTone, 3.5},
      {"r88200-stereo-dull", 88200, 2, 8192, {8192}, Wave::kDullNoise, Wave::kSweep, 1.5},
      {"r96000-mono-bursts", 96000, 1, 8192, {8192, 1}, Wave::kBursts, Wave::kSilence, 3.2},
      {"r96000-stereo-noise", 96000, 2, 960, {960}, Wave::kNoise, Wave::kDullNoise, 1.0},
      {"r176400-mono-sweep", 176400, 1, 8192, {8192}, Wave::kSweep, Wave::kSilence, 1.0},
      {"r192000-stereo-twotone", 192000, 2, 8192, {8192}, Wave::kTwoTone, Wave::kNoise, 3.1},
      {"r192000-mono-dull", 192000, 1, 2048, {2048, 7}, Wave::kDullNoise, Wave::kSilence, 0.8},

      // Block sizes from 1 up, including ones that straddle the hops.
      {"block1-mono", 8000, 1, 1, {1}, Wave::kTwoTone, Wave::kSilence, 0.6},
      {"block1-stereo-planar", 8000, 2, 1, {1}, Wave::kNoise, Wave::kTone, 0.6,
       json::object(), json::object(), Layout::kPlanar},
      {"block2-3-5-stereo", 16000, 2, 8, {2, 3, 5}, Wave::kTone, Wave::kDullNoise, 0.5},
      {"block-primes", 44100, 2, 1031, {1031, 7, 509, 1, 1021}, Wave::kNoise, Wave::kSweep, 1.2},
      {"block1024-exact-hop", 44100, 2, 1024, {1024}, Wave::kTwoTone, Wave::kTone, 1.5},
      {"block2048-exact-hop", 44100, 1, 2048, {2048}, Wave::kNoise, Wave::kSilence, 1.5},
      {"block8192-max", 48000, 2, 8192, {8192}, Wave::kTone, Wave::kTwoTone, 2.0},
      {"block-varied-max-larger", 48000, 2, 8192, {100, 8192, 4000, 3}, Wave::kBursts,
       Wave::kNoise, 2.0},

      // Each measurement alone, mono and stereo.
      {"only-clipping-mono", 44100, 1, 4096, k4096, Wave::kClipped, Wave::kSilence, 1.5,
       only("clipping")},
      {"only-clipping-stereo", 48000, 2, 1000, {1000}, Wave::kClipped, Wave::kNoise, 1.5,
       only("clipping")},
      {"only-loudness-mono", 48000, 1, 4096, k4096, Wave::kBursts, Wave::kSilence, 4.0,
       only("loudness")},
      {"only-loudness-stereo", 44100, 2, 512, {512}, Wave::kTone, Wave::kNoise, 3.5,
       only("loudness")},
      {"only-phase-antiphase", 44100, 2, 4096, k4096, Wave::kTone, Wave::kInvertLeft, 1.5,
       only("phase_check")},
      {"only-phase-inphase", 48000, 2, 333, {333}, Wave::kNoise, Wave::kCopyLeft, 1.5,
       only("phase_check")},
      {"only-rms-mono", 16000, 1, 4096, k4096, Wave::kBursts, Wave::kSilence, 2.0,
       only("rms_stats")},
      {"only-rms-stereo", 44100, 2, 4096, k4096, Wave::kDcTone, Wave::kQuietNoise, 1.5,
       only("rms_stats")},
      {"only-cutoff-mono", 44100, 1, 4096, k4096, Wave::kDullNoise, Wave::kSilence, 2.0,
       only("cutoff_freq")},
      {"only-cutoff-stereo", 48000, 2, 2048, {2048}, Wave::kSweep, Wave::kDullNoise, 2.0,
       only("cutoff_freq")},
      {"all-off-stereo", 44100, 2, 4096, k4096, Wave::kTone, Wave::kNoise, 1.0,
       aml_test::all_measurements_off()},
      {"phase-on-mono-ignored", 44100, 1, 4096, k4096, Wave::kTone, Wave::kSilence, 1.0,
       {{"phase_check", true}}},

      // Signals that set the anomaly flags.
      {"silence-mono", 44100, 1, 4096, k4096, Wave::kSilence, Wave::kSilence, 3.2},
      {"silence-stereo", 48000, 2, 4096, k4096, Wave::kSilence, Wave::kSilence, 3.2},
      {"quiet-noise-stereo", 44100, 2, 4096, k4096, Wave::kQuietNoise, Wave::kQuietNoise, 2.0},
      {"clipped-mono", 44100, 1, 4096, k4096, Wave::kClipped, Wave::kSilence, 2.0},
      {"clipped-stereo", 48000, 2, 4096, k4096, Wave::kClipped, Wave::kClipped, 2.0},
      {"dc-mono", 44100, 1, 4096, k4096, Wave::kDcTone, Wave::kSilence, 2.0},
      {"dc-stereo", 44100, 2, 4096, k4096, Wave::kDcTone, Wave::kTone, 2.0},
      {"antiphase-stereo", 44100, 2, 4096, k4096, Wave::kTwoTone, Wave::kInvertLeft, 3.5},
      {"fake-stereo", 48000, 2, 4096, k4096, Wave::kNoise, Wave::kCopyLeft, 2.0},
      {"lowtone-loud", 44100, 2, 4096, k4096, Wave::kLowTone, Wave::kLowTone, 2.0},
      {"hostile-mono", 44100, 1, 4096, {4096, 5}, Wave::kHostile, Wave::kSilence, 2.0},
      {"hostile-stereo", 48000, 2, 2048, {2048}, Wave::kHostile, Wave::kNoise, 2.0},
      {"silence-then-noise", 16000, 2, 4096, k4096, Wave::kBursts, Wave::kQuietNoise, 3.5},

      // Business switches.
      {"business-all-off", 44100, 2, 4096, k4096, Wave::kClipped, Wave::kInvertLeft, 1.5,
       json::object(), all_business_off},
      {"business-badrate", 44100, 2, 4096, k4096, Wave::kClipped, Wave::kDcTone, 1.5,
       json::object(), {{"enable_calc_badrate", true}}},
      {"business-no-score", 48000, 1, 4096, k4096, Wave::kDcTone, Wave::kSilence, 1.5,
       json::object(), {{"enable_calc_score", false}}},
      {"business-no-src-metrics", 44100, 2, 4096, k4096, Wave::kNoise, Wave::kTone, 1.5,
       json::object(), {{"enable_out_src_metrics", false}}},
      {"business-some-off", 44100, 2, 4096, k4096, Wave::kSilence, Wave::kQuietNoise, 1.5,
       json::object(),
       {{"enable_silence", false}, {"enable_pure_silence", false}, {"enable_phase", false},
        {"enable_noise", false}, {"enable_calc_badrate", true}}},
      {"business-wrong-type", 44100, 1, 4096, k4096, Wave::kTone, Wave::kSilence, 1.0,
       json::object(), {{"enable_clipping", 1}, {"enable_silence", "no"}}},

      // Duration and online.
      {"offline-duration", 44100, 2, 4096, k4096, Wave::kTone, Wave::kNoise, 2.0,
       {{"online", false}, {"duration", 2.0}}},
      {"online-short-duration", 48000, 1, 4096, k4096, Wave::kNoise, Wave::kSilence, 2.0,
       {{"online", true}, {"duration", 1.0}}},

      // Layouts, tail, mid-stream reports, reset.
      {"planar-stereo", 44100, 2, 4096, {4096, 1000}, Wave::kTwoTone, Wave::kNoise, 3.5,
       json::object(), json::object(), Layout::kPlanar},
      {"planar-mono", 22050, 1, 512, {512}, Wave::kNoise, Wave::kSilence, 1.0, json::object(),
       json::object(), Layout::kPlanar},
      {"alternating-layout", 48000, 2, 3000, {3000, 1}, Wave::kTone, Wave::kDullNoise, 1.5,
       json::object(), json::object(), Layout::kAlternating},
      {"no-tail-stereo", 44100, 2, 4096, {1500}, Wave::kNoise, Wave::kTone, 1.3, json::object(),
       json::object(), Layout::kInterleaved, false},
      {"no-tail-mono-short", 8000, 1, 4096, {700}, Wave::kTone, Wave::kSilence, 0.2,
       json::object(), json::object(), Layout::kInterleaved, false},
      {"tail-only-short", 44100, 2, 4096, {300}, Wave::kTone, Wave::kNoise, 0.02},
      {"reports-mid-stream", 44100, 2, 4096, k4096, Wave::kBursts, Wave::kNoise, 3.5,
       json::object(), json::object(), Layout::kInterleaved, true, {0.0, 0.5, 1.7, 3.1}},
      {"reports-mid-stream-mono", 48000, 1, 1024, {1024}, Wave::kClipped, Wave::kSilence, 2.0,
       json::object(), json::object(), Layout::kPlanar, true, {0.3, 1.0}},
      {"reset-midway", 44100, 2, 4096, k4096, Wave::kTone, Wave::kNoise, 3.0, json::object(),
       json::object(), Layout::kInterleaved, true, {1.4}, Midway::kReset},
      {"reset-midway-mono-planar", 16000, 1, 100, {100, 1}, Wave::kBursts, Wave::kSilence, 2.0,
       json::object(), json::object(), Layout::kPlanar, true, {}, Midway::kReset},
      {"prepare-again-fewer", 44100, 2, 4096, k4096, Wave::kClipped, Wave::kTone, 2.0,
       json::object(), json::object(), Layout::kInterleaved, true, {0.9}, Midway::kPrepareAgain,
       {{"cutoff_freq", false}, {"loudness", false}}},
      {"prepare-again-more", 48000, 2, 2048, {2048}, Wave::kNoise, Wave::kInvertLeft, 2.0,
       only("rms_stats"), json::object(), Layout::kInterleaved, true, {}, Midway::kPrepareAgain,
       json::object()},
  };
  return cases;
}

// How the loudness meter gates, and the hash file of each way.
enum class Gating { kDefault, kZeroPadded };

struct HashFile {
  Gating gating;
  const char* name;
};
// Links gating and file name in both directions: hash_file_path looks up the name, and the writing
// test looks up the gating by name. A new gating needs a row here.
constexpr HashFile kHashFiles[] = {{Gating::kDefault, "golden_reports_default.txt"},
                                   {Gating::kZeroPadded, "golden_reports.txt"}};

std::string hash_file_path(Gating gating) {
  for (const HashFile& file : kHashFiles) {
    if (file.gating == gating) return std::string(AML_GOLDEN_DIR) + "/" + file.name;
  }
  // Reached only for a gating without a row in kHashFiles.
  return "";
}

std::string config_for(const GoldenCase& c, json alg, Gating gating) {
  // alg is a copy, so the case itself stays as it was. With the default gating the key is left out
  // rather than set to false.
  if (gating == Gating::kZeroPadded) alg["zero_padded_gating"] = true;
  return aml_test::make_config(c.rate, c.channels, c.max_block, alg, c.business);
}

// Runs one case and returns every report text it asked for, in order,
// separated by newlines.
std::string run_case(const GoldenCase& c, Gating gating) {
  // Drops any fraction of a frame; 3.5 s at 8000 Hz are 28000 frames.
  const int64_t frames = static_cast<int64_t>(c.seconds * c.rate);
  std::vector<std::vector<float>> channels;
  channels.push_back(generate(c.left, c.rate, frames, 0x1234567u, {}));
  // Has to follow the left channel, which kCopyLeft and kInvertLeft read. The reference to
  // channels[0] stays valid because generate returns before push_back may move the vectors.
  if (c.channels == 2) channels.push_back(generate(c.right, c.rate, frames, 0x7654321u, channels[0]));

  aml::RadizIzedevuDaza engine;
  EXPECT_EQ(engine.init(), aml::OK_AUDIO_METRICS_LITE) << c.name;
  EXPECT_EQ(engine.prepare(config_for(c, c.alg, gating)), aml::OK_AUDIO_METRICS_LITE) << c.name;

  std::string texts;
  // Collects the texts in the order they are asked for; that order is part of what gets hashed.
  auto report = [&] {
    texts += engine.get_result();
    texts += '\n';
  };
  size_t next_report = 0;
  // Starts as true when nothing is to happen, so such a case takes no extra report half-way.
  bool midway_done = c.midway == Midway::kNothing;
  std::vector<float> interleaved;
  int64_t position = 0;
  size_t block_index = 0;
  while (position < frames) {
    const int64_t wanted = c.blocks[block_index % c.blocks.size()];
    // The smallest of three limits: the size whose turn it is, the prepared maximum and the frames
    // left. The last block may therefore be shorter than its listed size.
    const int n = static_cast<int>(std::min<int64_t>({wanted, c.max_block, frames - position}));
    const bool planar = c.layout == Layout::kPlanar ||
                        (c.layout == Layout::kAlternating && block_index % 2 == 1);
    int status;
    if (planar) {
      // Points into the generated channels at the current position, without a copy. Mono has no
      // second channel, so that entry is null.
      float* pointers[2] = {channels[0].data() + position,
                            c.channels == 2 ? channels[1].data() + position : nullptr};
      status = engine.process(pointers, n, c.channels);
    } else {
      // The buffer is reused and set to this block's size, then filled frame by frame with one
      // sample of each channel.
      interleaved.resize(static_cast<size_t>(n) * c.channels);
      for (int i = 0; i < n; ++i) {
        for (int ch = 0; ch < c.channels; ++ch) {
          interleaved[static_cast<size_t>(i) * c.channels + ch] =
              channels[ch][static_cast<size_t>(position + i)];
        }
      }
      status = engine.process(interleaved.data(), n, c.channels);
    }
    EXPECT_EQ(status, aml::OK_AUDIO_METRICS_LITE) << c.name << " at frame " << position;
    position += n;
    ++block_index;

    // A loop, since one large block can pass several report times. Reports come after whole
    // blocks: 0.5 s at 44100 Hz is frame 22050, and with blocks of 4096 the text is taken at frame
    // 24576. A time of 0.0 means after the first block.
    while (next_report < c.reports_at.size() &&
           static_cast<double>(position) >= c.reports_at[next_report] * c.rate) {
      report();
      ++next_report;
    }
    // Doubling the position avoids rounding half of an odd length. This check comes after the
    // mid-stream reports, so one due at the same block still shows the state before the change. In
    // "reset-midway" the report falls at frame 65536 and the reset one block later.
    if (!midway_done && position * 2 >= frames) {
      midway_done = true;
      if (c.midway == Midway::kReset) {
        EXPECT_EQ(engine.reset(), aml::OK_AUDIO_METRICS_LITE) << c.name;
      } else {
        // The same engine is configured again with the alternative options, and the stream then
        // goes on from the current position rather than from its start.
        EXPECT_EQ(engine.prepare(config_for(c, c.alg_again, gating)), aml::OK_AUDIO_METRICS_LITE)
            << c.name;
      }
      // Records what the engine reports directly after the change, before it receives further
      // samples.
      report();
    }
  }
  if (c.tail) {
    EXPECT_EQ(engine.process_tail(), aml::OK_AUDIO_METRICS_LITE) << c.name;
  }
  // Taken in each case, so the hashed text holds at least one report even without a tail.
  report();
  return texts;
}

std::string sha256_hex(const std::string& text) {
  // Large enough for the longest digest the library offers; `length` receives the size really
  // used, 32 bytes for SHA-256, which become 64 characters.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EXPECT_EQ(EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr), 1);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // The high four bits come first, so a byte of 0xaf is written as "af".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xf];
  }
  return hex;
}

std::map<std::string, std::string> read_golden_file(const std::string& path) {
  std::map<std::string, std::string> hashes;
  // A file that cannot be opened gives an empty map, and each case then fails for want of a hash.
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    // Skips blank lines and comments, among them the heading that the writing test puts on top.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name;
    std::string hash;
    // Fields are split at white space, so a case name must not contain any.
    fields >> name >> hash;
    // If a name occurs twice, the later line wins.
    hashes[name] = hash;
  }
  return hashes;
}

const std::map<std::string, std::string>& golden_hashes(Gating gating) {
  // Both files are read on the first call, whichever gating is asked for, and kept until the
  // program ends. The returned references therefore stay valid, and a file rewritten during the
  // run is not read again.
  static const std::map<std::string, std::string> by_default =
      read_golden_file(hash_file_path(Gating::kDefault));
  static const std::map<std::string, std::string> zero_padded =
      read_golden_file(hash_file_path(Gating::kZeroPadded));
  return gating == Gating::kDefault ? by_default : zero_padded;
}

// One test parameter: a case together with the gating to run it under, so that the same corpus
// serves both hash files.
struct GoldenRun {
  Gating gating;
  GoldenCase c;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const GoldenRun& run, std::ostream* os) { *os << run.c.name; }

std::vector<GoldenRun> runs(Gating gating) {
  std::vector<GoldenRun> all;
  // The loop keeps the temporary vector alive, and since corpus() builds a new one on each call,
  // its elements can be moved out.
  for (GoldenCase& c : corpus()) all.push_back({gating, std::move(c)});
  return all;
}

class GoldenReports : public testing::TestWithParam<GoldenRun> {};

TEST_P(GoldenReports, ReportTextsKeepTheirHash) {
  const GoldenRun& run = GetParam();
  const GoldenCase& c = run.c;
  const std::map<std::string, std::string>& golden = golden_hashes(run.gating);
  const auto expected = golden.find(c.name);
  // Must stop the test here, as the code below reads through the iterator.
  ASSERT_NE(expected, golden.end()) << c.name << " has no hash in " << hash_file_path(run.gating);
  aml_test::StderrCapture quiet;  // the hostile cases log every refused sample
  const std::string texts = run_case(c, run.gating);
  // Ends with the captured text being dropped; only the report texts count for the hash.
  quiet.take();
  // The hash tells only that something changed, so the message adds the text up to the first
  // newline. For a case with mid-stream reports that is the earliest of them, which need not be
  // the one that differs.
  EXPECT_EQ(sha256_hex(texts), expected->second)
      << c.name << ": the report texts changed; first report:\n"
      << texts.substr(0, texts.find('\n'));
}

std::string case_name(const testing::TestParamInfo<GoldenRun>& info) {
  std::string name = info.param.c.name;
  // Test names may hold only letters, digits and underscores. The hash files keep the dashes, and
  // two case names that differ only in dash and underscore would collide here.
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, GoldenReports, testing::ValuesIn(runs(Gating::kDefault)),
                         case_name);
// The separate prefix lets the same case names appear a second time.
INSTANTIATE_TEST_SUITE_P(ZeroPaddedGating, GoldenReports,
                         testing::ValuesIn(runs(Gating::kZeroPadded)), case_name);

TEST(GoldenReportsCorpus, NamesAreUniqueAndEveryHashHasACase) {
  std::map<std::string, int> seen;
  // The counter is raised before the comparison, so the second use of a name gives 2 and fails.
  for (const GoldenCase& c : corpus()) EXPECT_EQ(++seen[c.name], 1) << c.name;
  for (const HashFile& file : kHashFiles) {
    // Covers the other direction from the parameterized test: that one finds a case without a
    // hash, this one a hash left behind after its case was removed or renamed.
    for (const auto& [name, hash] : golden_hashes(file.gating)) {
      EXPECT_EQ(seen.count(name), 1u) << name << " is in " << file.name << " but not in the corpus";
    }
  }
}

// Writes the hash file that AML_GOLDEN_WRITE names, for the gating its
// file name stands for; otherwise skipped.
TEST(GoldenReportsCorpus, WritesTheHashFileWhenAsked) {
  const char* path = std::getenv("AML_GOLDEN_WRITE");
  // An empty value counts as not set, so normal runs skip this test and leave the hash files
  // alone.
  if (path == nullptr || *path == '\0') {
    GTEST_SKIP() << "AML_GOLDEN_WRITE is not set";
  }
  const std::string target(path);
  // Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so the whole target is
  // taken as the file name.
  const std::string base = target.substr(target.find_last_of('/') + 1);
  const HashFile* chosen = nullptr;
  for (const HashFile& file : kHashFiles) {
    if (base == file.name) chosen = &file;
  }
  // Comes before the file is opened, because opening it for writing empties it; a wrong name must
  // not cost an existing file its contents.
  ASSERT_NE(chosen, nullptr) << "AML_GOLDEN_WRITE must name golden_reports_default.txt or "
                                "golden_reports.txt, not "
                             << target;
  std::ofstream file(target);
  file << "# case hash: SHA-256 of the case's report texts (tests/golden/golden_reports_test.cpp)\n";
  aml_test::StderrCapture quiet;
  // Runs the whole corpus and replaces all lines, so the hashes of existing cases are written anew
  // as well. After adding a case, the difference to the old file should be the new line alone.
  for (const GoldenCase& c : corpus()) {
    file << c.name << ' ' << sha256_hex(run_case(c, chosen->gating)) << '\n';
  }
  quiet.take();
  // A failed open or write stays recorded in the stream, so one check after the loop stands for
  // the steps before it.
  ASSERT_TRUE(file.good()) << target;
}

}  // namespace
