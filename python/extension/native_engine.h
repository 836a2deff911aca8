// One analysis engine for Python: the library's facade behind a lock, fed
// from strided arrays of any of the accepted sample types. Knows nothing of
// Python, so the binding can release the interpreter around every call.
#ifndef AUDIO_METRICS_LITE_PYTHON_NATIVE_ENGINE_H
#define AUDIO_METRICS_LITE_PYTHON_NATIVE_ENGINE_H

#include <audio_metrics_lite/RadizIzedevuDaza.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace audio_metrics_python {

enum class SampleType { kFloat32, kFloat64, kInt16, kInt32 };

// Samples laid out as (frames, channels) with byte strides, the way NumPy
// describes any 2-D array; a planar array is its transpose.
struct SampleView {
  const char* data = nullptr;
  SampleType type = SampleType::kFloat32;
  int64_t frames = 0;
  int channels = 0;
  ptrdiff_t frame_stride = 0;
  ptrdiff_t channel_stride = 0;
};

// What an operation came to: the library's status code, or kClosed.
enum class Outcome { kOk, kParameterError, kStateError, kClosed };

class NativeEngine {
 public:
  NativeEngine();

  // init and prepare with the configuration document.
  Outcome start(const std::string& config);

  // Hands the samples over in blocks of at most `block_frames` frames.
  // float32 whose frames or channels lie contiguously goes to the library
  // in place; everything else is converted block by block into a buffer of
  // one block. Stops at the first block the library refuses.
  Outcome process(const SampleView& samples, int block_frames);

  Outcome tail();
  Outcome reset();
  // The library's report text; empty when the outcome is not kOk.
  Outcome report(std::string& text);
  // Frees the library's engine; later operations give kClosed.
  void close();
  bool closed();

  // Frames that went through the conversion buffer rather than in place.
  int64_t frames_copied();

 private:
  using Facade = NORVA::RadizIzedevuDaza::RadizIzedevuDaza;

  Outcome process_block(const SampleView& samples, int64_t first, int frames);

  // Serialises the calls of several threads on one engine: the facade must
  // be used by one thread at a time.
  std::mutex mutex_;
  std::unique_ptr<Facade> facade_;
  std::vector<float> converted_;
  std::vector<float*> channel_pointers_;
  int64_t frames_copied_ = 0;
};

}  // namespace audio_metrics_python

#endif  // AUDIO_METRICS_LITE_PYTHON_NATIVE_ENGINE_H
