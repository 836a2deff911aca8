// Generated test signals.
#ifndef AUDIO_METRICS_LITE_TESTS_SUPPORT_SIGNALS_H
#define AUDIO_METRICS_LITE_TESTS_SUPPORT_SIGNALS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace aml_test {

// Sample `index` of channel `channel` of a generated stream.
using SampleFunction = std::function<float(int channel, int64_t index)>;

// `n` uniform samples in [-amplitude, amplitude), the same for a given seed
// on every run of one build.
inline std::vector<float> random_floats(std::size_t n, unsigned seed, float amplitude = 1.0f) {
  std::mt19937 engine(seed);
  std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
  std::vector<float> values(n);
  for (float& x : values) x = uniform(engine);
  return values;
}

}  // namespace aml_test

#endif  // AUDIO_METRICS_LITE_TESTS_SUPPORT_SIGNALS_H
