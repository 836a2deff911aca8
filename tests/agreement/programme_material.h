// Programme-like material generated in code for the loudness agreement
// tests: music (chords of harmonic notes with attacks and decays, rests, a
// slow swell and a noise bed), speech (voiced syllables through moving
// resonances, with gaps and phrase pauses) and a programme of loud and quiet
// sections. Cheap enough to make ten minutes in well under a second.
#ifndef AUDIO_METRICS_LITE_TESTS_AGREEMENT_PROGRAMME_MATERIAL_H
#define AUDIO_METRICS_LITE_TESTS_AGREEMENT_PROGRAMME_MATERIAL_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace aml_test {

enum class Material { kMusic, kSpeech, kSections };

inline const char* material_name(Material material) {
  switch (material) {
    case Material::kMusic: return "music";
    case Material::kSpeech: return "speech";
    case Material::kSections: return "sections";
  }
  return "";
}

namespace programme_detail {

constexpr double kPi = 3.14159265358979323846;
constexpr int kTableSize = 4096;

// One period of a wave with the given harmonic amplitudes.
inline std::vector<float> wave_table(const std::vector<double>& harmonics) {
  std::vector<float> table(kTableSize + 1);
  for (int i = 0; i <= kTableSize; ++i) {
    double value = 0.0;
    for (std::size_t h = 0; h < harmonics.size(); ++h) {
      value += harmonics[h] * std::sin(2.0 * kPi * static_cast<double>((h + 1) * i) / kTableSize);
    }
    table[static_cast<std::size_t>(i)] = static_cast<float>(value);
  }
  return table;
}

inline double look_up(const std::vector<float>& table, double phase) {
  const double position = phase * kTableSize;
  const int index = static_cast<int>(position);
  const double fraction = position - index;
  return table[static_cast<std::size_t>(index)] * (1.0 - fraction) +
         table[static_cast<std::size_t>(index) + 1] * fraction;
}

struct Voice {
  double phase, increment, amplitude, decay, left, right;
  int attack_left;  // samples of the linear attack still to go
  int attack_length;
};

// Music: a chord every 0.4 to 1.2 s, now and then a rest, a swell of
// +-5 dB over 23 s and a quiet, decorrelated noise bed.
inline void music(std::vector<float>& out, int rate, int channels, std::mt19937& random,
                  double section_gain_db_every_s, double quiet_section_db) {
  const std::vector<float> table = wave_table({1.0, 0.45, 0.3, 0.12, 0.08});
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::normal_distribution<double> white(0.0, 1.0);
  static constexpr std::array<int, 7> kScale = {0, 2, 4, 5, 7, 9, 11};
  const int64_t frames = static_cast<int64_t>(out.size()) / channels;
  std::vector<Voice> voices;
  int64_t next_chord = 0;
  int64_t next_section = 0;
  double section_gain = 1.0;
  double noise[2] = {0.0, 0.0};
  for (int64_t i = 0; i < frames; ++i) {
    if (i == next_chord) {
      const double gap = 0.4 + 0.8 * uniform(random);
      next_chord = i + static_cast<int64_t>(gap * rate);
      if (uniform(random) > 0.15) {  // else a rest
        const int root = kScale[static_cast<std::size_t>(random() % kScale.size())];
        const double loud = 0.5 + 0.5 * uniform(random);
        for (int interval : {0, 4, 7, 12}) {
          const double frequency = 110.0 * std::pow(2.0, (root + interval) / 12.0 +
                                                           static_cast<int>(random() % 2));
          const double pan = uniform(random);
          const double tau = 0.25 + 0.8 * uniform(random);
          const int attack = static_cast<int>(rate * (0.005 + 0.03 * uniform(random)));
          voices.push_back({uniform(random), frequency / rate, 0.16 * loud,
                            std::exp(-1.0 / (tau * rate)), std::cos(pan * kPi / 2),
                            std::sin(pan * kPi / 2), attack, attack});
        }
      }
    }
    if (section_gain_db_every_s > 0.0 && i == next_section) {
      const double length = section_gain_db_every_s * (0.5 + uniform(random));
      next_section = i + static_cast<int64_t>(length * rate);
      section_gain = uniform(random) < 0.5 ? 1.0 : std::pow(10.0, quiet_section_db / 20.0);
    }
    const double t = static_cast<double>(i) / rate;
    const double swell = std::pow(10.0, 5.0 * std::sin(2.0 * kPi * t / 23.0) / 20.0);
    double sum[2] = {0.0, 0.0};
    for (Voice& v : voices) {
      double envelope = v.amplitude;
      if (v.attack_left > 0) {
        envelope *= 1.0 - static_cast<double>(v.attack_left) / v.attack_length;
        --v.attack_left;
      } else {
        v.amplitude *= v.decay;
      }
      const double s = envelope * look_up(table, v.phase);
      v.phase += v.increment;
      if (v.phase >= 1.0) v.phase -= 1.0;
      sum[0] += s * v.left;
      sum[1] += s * v.right;
    }
    voices.erase(std::remove_if(voices.begin(), voices.end(),
                                [](const Voice& v) { return v.attack_left == 0 && v.amplitude < 1e-4; }),
                 voices.end());
    for (int c = 0; c < channels; ++c) {
      noise[c] = 0.95 * noise[c] + 0.05 * white(random);
      const double voiced = channels == 1 ? 0.7 * (sum[0] + sum[1]) : sum[c];
      out[static_cast<std::size_t>(i * channels + c)] =
          static_cast<float>(section_gain * swell * (voiced + 0.02 * noise[c]));
    }
  }
}

// Speech: syllables of 120 to 300 ms voiced at 100 to 220 Hz through a
// resonance that moves from syllable to syllable, 30 to 120 ms apart, with
// a pause of 0.4 to 1.2 s after every 4 to 10 syllables.
inline void speech(std::vector<float>& out, int rate, int channels, std::mt19937& random) {
  std::vector<double> harmonics;
  for (int h = 1; h <= 30; ++h) harmonics.push_back(1.0 / h);
  const std::vector<float> table = wave_table(harmonics);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::normal_distribution<double> white(0.0, 1.0);
  const int64_t frames = static_cast<int64_t>(out.size()) / channels;
  int64_t syllable_start = 0;
  int64_t syllable_length = 0;
  int syllables_left = 6;  // the first phrase starts at once
  double phase = 0.0;
  double pitch = 150.0;
  double level = 0.3;
  double y1 = 0.0;
  double y2 = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;
  double room[2] = {0.0, 0.0};
  for (int64_t i = 0; i < frames; ++i) {
    if (i >= syllable_start + syllable_length) {
      double gap = 0.03 + 0.09 * uniform(random);
      if (syllables_left-- <= 0) {
        syllables_left = 4 + static_cast<int>(random() % 7);
        gap = 0.4 + 0.8 * uniform(random);
      }
      syllable_start = i + static_cast<int64_t>(gap * rate);
      syllable_length = static_cast<int64_t>((0.12 + 0.18 * uniform(random)) * rate);
      pitch = 100.0 + 120.0 * uniform(random);
      level = 0.25 * std::pow(10.0, (uniform(random) - 0.5) * 8.0 / 20.0);
      const double formant = 500.0 + 2000.0 * uniform(random);
      const double radius = std::exp(-kPi * 150.0 / rate);
      a1 = -2.0 * radius * std::cos(2.0 * kPi * formant / rate);
      a2 = radius * radius;
    }
    double voiced = 0.0;
    if (i >= syllable_start) {
      const double position = static_cast<double>(i - syllable_start) / syllable_length;
      const double envelope = 0.5 - 0.5 * std::cos(2.0 * kPi * position);
      voiced = level * envelope * look_up(table, phase);
      phase += pitch * (1.0 + 0.01 * std::sin(2.0 * kPi * 5.0 * i / rate)) / rate;
      if (phase >= 1.0) phase -= 1.0;
    }
    // The resonance adds its output to the dry voice, as a vocal tract
    // colours rather than replaces the source.
    const double y = 0.05 * voiced - a1 * y1 - a2 * y2;
    y2 = y1;
    y1 = y;
    const double mouth = 0.6 * voiced + y;
    for (int c = 0; c < channels; ++c) {
      room[c] = 0.9 * room[c] + 0.1 * white(random);
      out[static_cast<std::size_t>(i * channels + c)] =
          static_cast<float>(mouth * (c == 0 ? 1.0 : 0.9) + 3e-4 * room[c]);
    }
  }
}

}  // namespace programme_detail

// `seconds` of `material` at `rate` Hz, interleaved `channels` (1 or 2).
inline std::vector<float> programme(Material material, int rate, int channels, double seconds,
                                    unsigned seed) {
  std::mt19937 random(seed);
  std::vector<float> out(static_cast<std::size_t>(std::llround(seconds * rate)) *
                         static_cast<std::size_t>(channels));
  switch (material) {
    case Material::kMusic:
      programme_detail::music(out, rate, channels, random, 0.0, 0.0);
      break;
    case Material::kSpeech:
      programme_detail::speech(out, rate, channels, random);
      break;
    case Material::kSections:
      // Sections of 5 to 15 s, loud or 14 dB quieter.
      programme_detail::music(out, rate, channels, random, 10.0, -14.0);
      break;
  }
  return out;
}

}  // namespace aml_test

#endif  // AUDIO_METRICS_LITE_TESTS_AGREEMENT_PROGRAMME_MATERIAL_H
