// audio_metrics_lite — audio quality metrics for float PCM streams.
//
// One RadizIzedevuDaza object analyses one stream. Feed it 32-bit float
// samples (planar or interleaved, one or two channels, any sample rate)
// after configuring it with a JSON document, and ask for a JSON report with
// levels, clipping, EBU R 128 loudness, stereo phase, bandwidth and quality
// scores at any time.
//
//   NORVA::RadizIzedevuDaza::RadizIzedevuDaza engine;
//   engine.init();
//   engine.prepare(R"([{"type":"alg_param","param":{"sample_rate":48000,
//                      "num_channel":2,"max_block_size":4096}},
//                     {"type":"business_param","param":{}}])");
//   while (more_audio) engine.process(interleaved, frames, 2);
//   engine.process_tail();
//   std::string report = engine.get_result();
//
// Every call runs on the caller's thread; one object must be used by one
// thread at a time (only the status is safe to change from another thread,
// so release() from a second thread makes later calls fail cleanly).
// Errors are returned as status codes and described by one line on the
// Android log; no exception leaves any operation.
#ifndef AUDIO_METRICS_LITE_RADIZIZEDEVUDAZA_H
#define AUDIO_METRICS_LITE_RADIZIZEDEVUDAZA_H

#include <memory>
#include <string>

#if defined(_WIN32)
#define AUDIO_METRICS_LITE_API
#else
#define AUDIO_METRICS_LITE_API __attribute__((visibility("default")))
#endif

namespace NORVA {
namespace RadizIzedevuDaza {

// Success.
constexpr int OK_AUDIO_METRICS_LITE = 0;
// A bad argument or a bad configuration document.
constexpr int ERROR_AUDIO_METRICS_LITE_PARAM_ERROR = -1;
// The operation is not allowed in the engine's current status.
constexpr int ERROR_AUDIO_METRICS_LITE_STATUS_ERROR = -2;

class AUDIO_METRICS_LITE_API RadizIzedevuDaza {
 public:
  // Creates an engine in status Idle.
  RadizIzedevuDaza();
  // Frees everything; allowed in every status.
  ~RadizIzedevuDaza();

  RadizIzedevuDaza(const RadizIzedevuDaza&) = delete;
  RadizIzedevuDaza& operator=(const RadizIzedevuDaza&) = delete;

  // Idle -> Initialized. Returns 0, or -2 when the engine is not Idle.
  int init();

  // Configures the engine from a JSON document and moves it to Prepared.
  // Allowed when Initialized or Prepared (a second prepare reconfigures).
  // The document is an array of parameter objects:
  //   {"type":"alg_param","param":{"sample_rate":N,"num_channel":1|2,
  //     "max_block_size":N, optional "clipping","loudness","phase_check",
  //     "rms_stats","cutoff_freq" (booleans, default true),
  //     "duration" (seconds, default 600), "online" (default true),
  //     "true_peak" (boolean, default false: with the loudness on, adds
  //     "true_peak", "true_peak_left" and in stereo "true_peak_right" to
  //     the "loudness" section, in dBTP, -300 before any sample)}}
  //   {"type":"business_param","param":{"enable_...":bool, ...}}
  // Returns 0; -1 for a document that is not JSON, lacks the required keys
  // or holds values out of range (the engine is then unchanged); -2 in the
  // wrong status.
  int prepare(const std::string& config);

  // Planar input: data[c] points at sample_num samples of channel c.
  // 1 <= sample_num <= max_block_size and ch_num == num_channel, else -1.
  // Returns -2 unless Prepared. A rejected call changes nothing.
  int process(float** data, int sample_num, int ch_num);

  // Interleaved input: sample_num frames of ch_num samples each.
  // Same rules as the planar overload.
  int process(float* data, int sample_num, int ch_num);

  // Hands the samples that do not fill a whole analysis block to the
  // measurements. Call once at the end of the stream. Returns 0, or -2
  // unless Prepared.
  int process_tail();

  // The report as compact JSON text with sorted keys; an empty string
  // unless Prepared. The argument is ignored. Reading the report does not
  // disturb the measurements, so it may be called at any time.
  std::string get_result(int = 0);

  // Restarts the measurements with the same configuration and leaves the
  // engine Prepared (also after release). Returns 0; -2 when no prepare has
  // succeeded yet, since there is no configuration to restart with.
  int reset();

  // Marks the engine Released: later init, prepare, process, process_tail
  // and get_result are refused. Frees nothing; the object must still be
  // destroyed.
  void release();

  // The library version, "1.4.3".
  static std::string version();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace RadizIzedevuDaza
}  // namespace NORVA

#endif  // AUDIO_METRICS_LITE_RADIZIZEDEVUDAZA_H
