// Feeds arbitrary bytes to the file reader as a file in memory, through
// every decoder it may pick, and reads the stream to its end: whatever the
// bytes, an error or samples and warnings, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio_file_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using audio_metrics_tool::AudioFileReader;
  audio_metrics_tool::ReaderOptions options;
  options.hash = true;
  std::string error;
  bool not_audio = false;
  auto reader = AudioFileReader::open_memory(data, size, "input", options, error, not_audio);
  if (!reader) return 0;
  const auto& format = reader->format();
  if (format.channels < 1 || format.channels > 2 || format.sample_rate < 1) std::abort();
  std::vector<float> block(1024 * static_cast<size_t>(format.channels));
  int64_t frames = 0;
  while (true) {
    const int64_t got = reader->read(block.data(), 1024);
    if (got <= 0) break;
    frames += got;
    // A bound on what a few megabytes of input may decode to.
    if (frames > (int64_t{1} << 28)) std::abort();
  }
  reader->warnings();
  if (reader->sha256().size() != 64) std::abort();
  return 0;
}
