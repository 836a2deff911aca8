// Streams ten seconds of a generated stereo signal through the library in
// blocks and prints the report: the smallest complete use of the facade.
#include <audio_metrics_lite/RadizIzedevuDaza.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

int main() {
  constexpr int kSampleRate = 48000;
  constexpr int kChannels = 2;
  constexpr int kBlockFrames = 4096;
  constexpr int kSeconds = 10;
  constexpr double kPi = 3.14159265358979323846;

  NORVA::RadizIzedevuDaza::RadizIzedevuDaza engine;
  const std::string config =
      "[{\"type\":\"alg_param\",\"param\":{\"sample_rate\":48000,\"num_channel\":2,"
      "\"max_block_size\":4096,\"duration\":10}},"
      "{\"type\":\"business_param\",\"param\":{}}]";
  if (engine.init() != 0 || engine.prepare(config) != 0) {
    std::fprintf(stderr, "example_stream: the engine refused the configuration\n");
    return 1;
  }

  // A 1 kHz tone at -20 dBFS on the left, 440 Hz at -12 dBFS on the right,
  // with a little noise on both.
  std::vector<float> frames(static_cast<size_t>(kBlockFrames) * kChannels);
  unsigned noise_state = 12345u;
  long long position = 0;
  const long long total = static_cast<long long>(kSampleRate) * kSeconds;
  while (position < total) {
    const int n = static_cast<int>(std::min<long long>(kBlockFrames, total - position));
    for (int i = 0; i < n; ++i) {
      const double t = static_cast<double>(position + i) / kSampleRate;
      noise_state = noise_state * 1664525u + 1013904223u;
      const double noise = (static_cast<double>(noise_state >> 8) / 16777216.0 - 0.5) * 1e-3;
      frames[2 * i] = static_cast<float>(0.1 * std::sin(2 * kPi * 1000.0 * t) + noise);
      frames[2 * i + 1] = static_cast<float>(0.25 * std::sin(2 * kPi * 440.0 * t) + noise);
    }
    if (engine.process(frames.data(), n, kChannels) != 0) {
      std::fprintf(stderr, "example_stream: process failed\n");
      return 1;
    }
    position += n;
  }
  engine.process_tail();
  std::printf("%s\n", engine.get_result().c_str());
  return 0;
}
