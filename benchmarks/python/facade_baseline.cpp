// The C++ side of the Python package's benchmark: the facade fed the same
// interleaved float32 samples in blocks, as an application would.
// Usage: facade_baseline SAMPLES.f32 SAMPLE_RATE CHANNELS BLOCK REPETITIONS
// Prints the seconds of each repetition, one per line.
#include <audio_metrics_lite/RadizIzedevuDaza.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s SAMPLES.f32 SAMPLE_RATE CHANNELS BLOCK REPETITIONS\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::copy(bytes.begin(), bytes.begin() + samples.size() * sizeof(float),
            reinterpret_cast<char*>(samples.data()));
  const int rate = std::stoi(argv[2]);
  const int channels = std::stoi(argv[3]);
  const int block = std::stoi(argv[4]);
  const int repetitions = std::stoi(argv[5]);
  const long frames = static_cast<long>(samples.size()) / channels;
  const std::string config =
      "[{\"type\":\"alg_param\",\"param\":{\"sample_rate\":" + std::to_string(rate) +
      ",\"num_channel\":" + std::to_string(channels) + ",\"max_block_size\":" +
      std::to_string(block) + ",\"online\":false}},{\"type\":\"business_param\",\"param\":{}}]";
  for (int r = 0; r < repetitions; ++r) {
    NORVA::RadizIzedevuDaza::RadizIzedevuDaza engine;
    if (engine.init() != 0 || engine.prepare(config) != 0) return 1;
    const auto start = std::chrono::steady_clock::now();
    for (long first = 0; first < frames; first += block) {
      const int n = static_cast<int>(std::min<long>(block, frames - first));
      if (engine.process(samples.data() + first * channels, n, channels) != 0) return 1;
    }
    engine.process_tail();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.6f\n", took.count());
  }
  return 0;
}
