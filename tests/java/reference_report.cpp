// Streams samples through the C++ facade and prints the report, so that the
// Java tests can compare what the binding returns for the same stream.
//
// Usage: jni_reference_report CONFIG CHANNELS < stream
// The stream is a sequence of blocks, each a native-endian int32 frame
// count followed by that many interleaved frames of native-endian floats.
// After the last block process_tail runs and the report is written to
// stdout without a line feed.
#include <audio_metrics_lite/RadizIzedevuDaza.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s CONFIG CHANNELS < stream\n", argv[0]);
    return 2;
  }
  const int channels = std::atoi(argv[2]);
  NORVA::RadizIzedevuDaza::RadizIzedevuDaza engine;
  if (engine.init() != 0 || engine.prepare(argv[1]) != 0 || channels < 1) {
    std::fprintf(stderr, "jni_reference_report: the engine refused the configuration\n");
    return 1;
  }
  std::vector<float> frames;
  int32_t count = 0;
  while (std::fread(&count, sizeof count, 1, stdin) == 1) {
    if (count < 0) return 1;
    frames.resize(static_cast<size_t>(count) * channels);
    if (std::fread(frames.data(), sizeof(float), frames.size(), stdin) != frames.size()) {
      std::fprintf(stderr, "jni_reference_report: the stream ends inside a block\n");
      return 1;
    }
    const int result = engine.process(frames.data(), count, channels);
    if (result != 0) {
      std::fprintf(stderr, "jni_reference_report: process returned %d\n", result);
      return 1;
    }
  }
  engine.process_tail();
  const std::string report = engine.get_result();
  std::fwrite(report.data(), 1, report.size(), stdout);
  return 0;
}
