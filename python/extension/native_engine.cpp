/*
 * Feeds strided sample arrays to one analysis facade and turns its status codes into outcomes. The
 * calls run start, then process as often as needed, then tail and report; the library refuses
 * samples until start has succeeded. process cuts the array into blocks, and process_block picks
 * the in-place or the converting path for each. A null facade_ is what marks the engine closed, so
 * the operations test it under the mutex before using it.
 */
#include "native_engine.h"

#include <algorithm>
#include <cstring>

namespace audio_metrics_python {
namespace {

// Integer PCM at full scale is 1.0, as audio file readers convert it.
constexpr float kInt16Scale = 1.0f / 32768.0f;
// Float keeps 24 significant bits, so the largest int32 rounds up to 2147483648 and converts to
// exactly 1.0.
constexpr float kInt32Scale = 1.0f / 2147483648.0f;
// Converted samples go to the library in pieces of at most this many frames,
// so the buffer stays small whatever the largest block is; the report does
// not depend on how the stream is cut.
constexpr int kConversionFrames = 4096;

Outcome outcome_of(int status) {
  switch (status) {
    case NORVA::RadizIzedevuDaza::OK_AUDIO_METRICS_LITE:
      return Outcome::kOk;
    case NORVA::RadizIzedevuDaza::ERROR_AUDIO_METRICS_LITE_PARAM_ERROR:
      return Outcome::kParameterError;
    default:
      return Outcome::kStateError;
  }
}

// Copies bytes because a strided address need not be aligned for T, and dereferencing a misaligned
// T pointer is undefined.
template <typename T>
T load(const char* address) {
  T value;
  std::memcpy(&value, address, sizeof value);
  return value;
}

float sample_at(const char* address, SampleType type) {
  switch (type) {
    case SampleType::kFloat32:
      return load<float>(address);
    case SampleType::kFloat64:
      return static_cast<float>(load<double>(address));
    case SampleType::kInt16:
      return static_cast<float>(load<int16_t>(address)) * kInt16Scale;
    case SampleType::kInt32:
      return static_cast<float>(load<int32_t>(address)) * kInt32Scale;
  }
  return 0.0f;
}

}  // namespace

NativeEngine::NativeEngine() : facade_(std::make_unique<Facade>()) {}

// Works once per engine: init accepts only an idle facade, so a second start gives kStateError
// without reaching prepare, even if the first configuration was rejected.
Outcome NativeEngine::start(const std::string& config) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!facade_) return Outcome::kClosed;
  const Outcome initialised = outcome_of(facade_->init());
  if (initialised != Outcome::kOk) return initialised;
  return outcome_of(facade_->prepare(config));
}

Outcome NativeEngine::process(const SampleView& samples, int block_frames) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!facade_) return Outcome::kClosed;
  // A block size of zero would keep the loop below from ever advancing.
  if (block_frames < 1) return Outcome::kParameterError;
  // Ten frames in blocks of 4 go out as 4, 4 and 2; an empty array gives kOk without a library
  // call. Blocks accepted before a refusal stay in the measurements.
  for (int64_t first = 0; first < samples.frames; first += block_frames) {
    const int frames = static_cast<int>(std::min<int64_t>(block_frames, samples.frames - first));
    const Outcome outcome = process_block(samples, first, frames);
    if (outcome != Outcome::kOk) return outcome;
  }
  return Outcome::kOk;
}

// The caller must hold mutex_: the buffers used here are shared, and locking again would deadlock.
Outcome NativeEngine::process_block(const SampleView& samples, int64_t first, int frames) {
  const int channels = samples.channels;
  const char* start = samples.data + first * samples.frame_stride;
  if (samples.type == SampleType::kFloat32) {
    const ptrdiff_t frame_bytes = static_cast<ptrdiff_t>(sizeof(float)) * channels;
    // Stereo float32 needs strides of 8 and 4 bytes. With one channel the channel stride is never
    // stepped, so its value is ignored.
    const bool interleaved = samples.frame_stride == frame_bytes &&
                             (channels == 1 || samples.channel_stride == sizeof(float));
    // The library only reads the samples it is given.
    if (interleaved) {
      return outcome_of(facade_->process(reinterpret_cast<float*>(const_cast<char*>(start)),
                                         frames, channels));
    }
    // Each channel is contiguous here, whatever the distance between channels.
    if (samples.frame_stride == sizeof(float)) {
      channel_pointers_.resize(channels);
      for (int c = 0; c < channels; ++c) {
        channel_pointers_[c] =
            reinterpret_cast<float*>(const_cast<char*>(start + c * samples.channel_stride));
      }
      return outcome_of(facade_->process(channel_pointers_.data(), frames, channels));
    }
  }
  // A block of 10000 frames is converted as 4096, 4096 and 1808.
  for (int done = 0; done < frames; done += kConversionFrames) {
    const int piece = std::min(kConversionFrames, frames - done);
    converted_.resize(static_cast<size_t>(piece) * channels);
    float* out = converted_.data();
    for (int i = done; i < done + piece; ++i) {
      const char* frame = start + i * samples.frame_stride;
      for (int c = 0; c < channels; ++c) {
        *out++ = sample_at(frame + c * samples.channel_stride, samples.type);
      }
    }
    // Counted before the library answers, so a refused piece is included.
    frames_copied_ += piece;
    const Outcome outcome = outcome_of(facade_->process(converted_.data(), piece, channels));
    if (outcome != Outcome::kOk) return outcome;
  }
  return Outcome::kOk;
}

Outcome NativeEngine::tail() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!facade_) return Outcome::kClosed;
  return outcome_of(facade_->process_tail());
}

// Leaves frames_copied_ running, so that count spans restarts.
Outcome NativeEngine::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!facade_) return Outcome::kClosed;
  return outcome_of(facade_->reset());
}

Outcome NativeEngine::report(std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!facade_) return Outcome::kClosed;
  text = facade_->get_result();
  // An empty string is the facade's only failure signal, whether it was unprepared or could not
  // build the report.
  return text.empty() ? Outcome::kStateError : Outcome::kOk;
}

// Waits for a running call to finish; closing twice is harmless.
void NativeEngine::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  facade_.reset();
  converted_ = {};
}

bool NativeEngine::closed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !facade_;
}

int64_t NativeEngine::frames_copied() {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_copied_;
}

}  // namespace audio_metrics_python
