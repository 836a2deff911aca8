/*
 * Synthesises the audio that the benchmarks feed and writes the configuration text for the engine.
 * The public accessors pass a generator to cached(), which builds a material on the first request
 * for a format and hands out the same object afterwards. Generators fill the planar channels first
 * and then call interleave(), so both layouts hold identical samples. Silence skips that step,
 * being all zeros from the start. The cache has no lock, so materials have to be requested from
 * one thread at a time.
 */
#include "bench_material.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

namespace aml_bench {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Length of the programme material; long enough that the loop point does
// not matter, a whole number of blocks at every rate.
constexpr double kProgrammeSeconds = 32.0;
// Phrase lengths and the level range they move over.
constexpr double kShortestPhraseSeconds = 0.6;
constexpr double kLongestPhraseSeconds = 3.0;
constexpr double kLoudestPhraseDb = -8.0;
constexpr double kQuietestPhraseDb = -33.0;
// Attack and release of a phrase envelope.
constexpr double kEnvelopeSeconds = 0.05;
// Partials per phrase and their fundamental range.
constexpr int kPartials = 4;
constexpr double kLowestFundamentalHz = 70.0;
constexpr double kHighestFundamentalHz = 440.0;
// Noise bed, relative to the phrase level.
constexpr double kNoiseGain = 0.25;
// Share of the right channel that is independent of the left.
constexpr double kDecorrelation = 0.3;
// In samples, so a full cycle takes six: 8000 Hz at a rate of 48000.
constexpr int kSquareHalfPeriod = 3;

// Deterministic, so every run and every peer sees the same samples.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  // Uniform in [0, 1).
  double uniform() {
    // The multiplication is meant to wrap modulo 2^64, which unsigned arithmetic guarantees.
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top 53 bits fill a double's mantissa exactly, and dividing by 2^53 keeps the result
    // below 1.
    return static_cast<double>(state_ >> 11) * (1.0 / 9007199254740992.0);
  }
  double between(double low, double high) { return low + (high - low) * uniform(); }

 private:
  uint64_t state_;
};

// Start and length count frames, gain is a linear factor and the fundamental is in Hz.
struct Phrase {
  long start = 0;
  long length = 0;
  double gain = 0;
  double fundamental = 0;
};

// Phrases follow one another without gaps, and the last may run past the end. Together they cover
// every frame, which lets make_programme() step through them without a bounds check. The order of
// the three draws is part of the material: swapping them changes every sample.
std::vector<Phrase> make_phrases(int sample_rate, long frames, Random& random) {
  std::vector<Phrase> phrases;
  for (long start = 0; start < frames;) {
    Phrase p;
    p.start = start;
    p.length = static_cast<long>(
        random.between(kShortestPhraseSeconds, kLongestPhraseSeconds) * sample_rate);
    // The level is drawn evenly in dB and then made linear: -8 dB gives about 0.398, -33 dB about
    // 0.022.
    p.gain = std::pow(10.0, random.between(kQuietestPhraseDb, kLoudestPhraseDb) / 20.0);
    p.fundamental = random.between(kLowestFundamentalHz, kHighestFundamentalHz);
    phrases.push_back(p);
    start += p.length;
  }
  return phrases;
}

Material empty_material(int sample_rate, int channels, long frames) {
  Material m;
  m.sample_rate = sample_rate;
  m.channels = channels;
  m.interleaved.assign(static_cast<std::size_t>(frames) * channels, 0.0f);
  m.planar.assign(channels, std::vector<float>(frames, 0.0f));
  return m;
}

// Frame i of channel c lands at i * channels + c, so the right sample of stereo frame 5 is at
// index 11.
void interleave(Material& m) {
  for (int c = 0; c < m.channels; ++c) {
    for (long i = 0; i < m.frames(); ++i) {
      m.interleaved[static_cast<std::size_t>(i) * m.channels + c] = m.planar[c][i];
    }
  }
}

Material make_programme(int sample_rate, int channels) {
  // Integer division drops the partial block: 48000 Hz gives exactly 375 blocks, 44100 Hz 344
  // blocks or 1409024 frames.
  const long frames =
      static_cast<long>(kProgrammeSeconds * sample_rate) / kBlockFrames * kBlockFrames;
  Material m = empty_material(sample_rate, channels, frames);
  Random random(0x5eed0001);
  // Drawn before any noise, so mono and stereo at one rate get the same phrases.
  const std::vector<Phrase> phrases = make_phrases(sample_rate, frames, random);
  const long envelope = static_cast<long>(kEnvelopeSeconds * sample_rate);
  // Two entries here and in tone limit the generator to two channels.
  double noise_state[2] = {0, 0};
  std::size_t phrase = 0;
  for (long i = 0; i < frames; ++i) {
    while (i >= phrases[phrase].start + phrases[phrase].length) ++phrase;
    const Phrase& p = phrases[phrase];
    // The nearer end of the phrase sets the ramp. At 48000 Hz the envelope is 2400 frames, so 1200
    // frames in gives 0.5.
    const long into = i - p.start;
    const long left = p.length - into;
    const double ramp =
        std::fmin(1.0, static_cast<double>(std::min(into, left)) / static_cast<double>(envelope));
    // Time runs on across phrases; the ramp is near zero where the frequency jumps, which hides
    // the step.
    const double t = static_cast<double>(i) / sample_rate;
    double tone[2] = {0, 0};
    for (int k = 1; k <= kPartials; ++k) {
      const double w = 2.0 * kPi * p.fundamental * k * t;
      tone[0] += std::sin(w) / k;
      tone[1] += std::sin(w + 0.4 * k) / k;
    }
    for (int c = 0; c < channels; ++c) {
      // Coloured noise: a one-pole low-pass over white noise.
      noise_state[c] = 0.97 * noise_state[c] + 0.03 * random.between(-1.0, 1.0) * 12.0;
      const double own = tone[c] + kNoiseGain * noise_state[c];
      // Channel 0 is handled first, so its noise state already belongs to this frame when the
      // right channel reads it.
      const double shared = tone[0] + kNoiseGain * noise_state[0];
      const double value = c == 0 ? own : (1.0 - kDecorrelation) * shared + kDecorrelation * own;
      m.planar[c][i] = static_cast<float>(0.5 * p.gain * ramp * value);
    }
  }
  interleave(m);
  return m;
}

Material make_clipped_square(int sample_rate, int channels) {
  Material m = empty_material(sample_rate, channels, kBlockFrames);
  for (int c = 0; c < channels; ++c) {
    for (long i = 0; i < m.frames(); ++i) {
      // Samples 0 to 2 are high, 3 to 5 low. A block of 4096 is 682 cycles and four samples, so it
      // ends on a single low sample before repeating.
      m.planar[c][i] = (i / kSquareHalfPeriod) % 2 == 0 ? 1.0f : -1.0f;
    }
  }
  interleave(m);
  return m;
}

using Maker = Material (*)(int, int);

// The maker is part of the key, so materials of one format stay apart. Each sits behind its own
// pointer, so references stay valid as the map grows.
const Material& cached(Maker make, int sample_rate, int channels) {
  static std::map<std::pair<Maker, std::pair<int, int>>, std::unique_ptr<Material>> cache;
  auto& slot = cache[{make, {sample_rate, channels}}];
  if (!slot) slot = std::make_unique<Material>(make(sample_rate, channels));
  return *slot;
}

Material make_silence(int sample_rate, int channels) {
  return empty_material(sample_rate, channels, kBlockFrames);
}

const char* on_off(bool on) { return on ? "true" : "false"; }

}  // namespace

const Material& programme(int sample_rate, int channels) {
  return cached(make_programme, sample_rate, channels);
}

const Material& clipped_square(int sample_rate, int channels) {
  return cached(make_clipped_square, sample_rate, channels);
}

const Material& silence(int sample_rate, int channels) {
  return cached(make_silence, sample_rate, channels);
}

std::string engine_config(int sample_rate, int channels, const Measurements& on,
                          int duration_seconds) {
  // The true_peak key is written only when switched on; the other switches are always spelled out.
  return std::string("[{\"type\":\"alg_param\",\"param\":{\"sample_rate\":") +
         std::to_string(sample_rate) + ",\"num_channel\":" + std::to_string(channels) +
         ",\"max_block_size\":" + std::to_string(kBlockFrames) +
         ",\"duration\":" + std::to_string(duration_seconds) +
         ",\"clipping\":" + on_off(on.clipping) + ",\"loudness\":" + on_off(on.loudness) +
         ",\"phase_check\":" + on_off(on.phase_check) + ",\"rms_stats\":" +
         on_off(on.rms_stats) + ",\"cutoff_freq\":" + on_off(on.cutoff_freq) +
         (on.true_peak ? ",\"true_peak\":true" : "") + "}},{\"type\":\"business_param\",\"param\":{}}]";
}

}  // namespace aml_bench
