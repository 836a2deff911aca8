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
  // The document is an array of parameter objects, each {"type": T,
  // "param": {...}}; other elements are ignored, and of two objects of the
  // same type the last one counts (a top-level object stands for the array
  // of its member values, in key order):
  //
  //   [{"type":"alg_param","param":{"sample_rate":48000,"num_channel":2,
  //                                 "max_block_size":4096}},
  //    {"type":"business_param","param":{"enable_noise":false}}]
  //
  // "alg_param" (required): the stream and the measurements.
  //   "sample_rate"     number, required: Hz, at least 44 (every block
  //                     length scales with it).
  //   "num_channel"     number, required: 1 or 2; every process call gives
  //                     this many channels.
  //   "max_block_size"  number, required: the most frames one process call
  //                     may give, at least 1 and at most 2^28 minus the long
  //                     analysis block (2048 frames at 44.1 kHz, scaled with
  //                     the rate); sizes the buffers.
  //   "clipping"        boolean, default true: section "clipping".
  //   "loudness"        boolean, default true: section "loudness".
  //   "phase_check"     boolean, default true: section "phase_check"
  //                     (stereo only; ignored in mono).
  //   "rms_stats"       boolean, default true: section "rms_stats".
  //   "cutoff_freq"     boolean, default true: section "cutoff_frequency".
  //   "true_peak"       boolean, default false: with the loudness on, adds
  //                     "true_peak", "true_peak_left" and in stereo
  //                     "true_peak_right" to the "loudness" section, in
  //                     dBTP, -300 before any sample.
  //   "current_loudness"
  //                     boolean, default false: adds "momentary_loudness"
  //                     and "short_term_loudness", the meter's values at
  //                     the last completed 100 ms step (LUFS, floored at
  //                     -120; -300 before the first step), to the
  //                     "loudness" section.
  //   "zero_padded_gating"
  //                     boolean, default false: the integrated loudness and
  //                     the loudness range gate only whole 400 ms and 3 s
  //                     windows, so they are -300 (the range 0) on a stream
  //                     shorter than 0.4 s and 3 s; true gates the
  //                     zero-padded windows of the first 3 s as well, as
  //                     earlier builds did, which reads short clips too
  //                     quiet and their range too wide.
  //   "duration"        number, default 600: expected length in seconds;
  //                     only the background-noise estimate uses it (it
  //                     leaves out the last seconds of that length).
  //                     "duration" * "sample_rate", in single precision,
  //                     must lie within the 32-bit range.
  //   "online"          boolean, default true: a "duration" of 0 or less
  //                     then means 600.
  // A number key also takes a fractional value (truncated toward zero) and
  // true or false as 1 or 0; a boolean key takes only true or false. Unknown
  // keys are ignored, and in mono so is "phase_check".
  //
  // "business_param" (optional): which quality scores "anomaly_info" holds,
  // all booleans; each key switches one score and its tag.
  //   "enable_silence"           default true: "silence".
  //   "enable_too_loud"          default true: score "loudness", tag
  //                              "too_loud".
  //   "enable_snr_lte0"          default true: "snr".
  //   "enable_clipping"          default true: "clipping".
  //   "enable_cutoff_frequency"  default true: "cutoff_frequency".
  //   "enable_dc_offset"         default true: "dc_offset".
  //   "enable_dynamic_range"     default true: "dynamic_range".
  //   "enable_noise"             default true: "noise".
  //   "enable_peak_gt3"          default true: "peak".
  //   "enable_phase"             default true: "phase".
  //   "enable_fake_stereo"       default true: "fake_stereo".
  //   "enable_pure_silence"      default true: score "pure_silence".
  //   "enable_calc_badrate"      default false: accepted, changes nothing.
  //   "enable_calc_score"        default true: accepted, changes nothing.
  //   "enable_out_src_metrics"   default true: accepted, changes nothing.
  // A missing "business_param" object, or a key that is not a boolean,
  // keeps the defaults (with a warning on the log). docs/report.md explains
  // every key and every report value.
  //
  // Returns 0; -1 for a document that is not JSON, has no "alg_param"
  // object, lacks a required key, gives an "alg_param" key the wrong type or
  // holds a value out of range (the engine is then unchanged, and the log
  // says why); -2 in the wrong status.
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
  // disturb the measurements, so it may be called at any time; each call
  // counts towards the "score_mean" values, which are the scores divided by
  // the number of reports asked for since the engine was constructed.
  std::string get_result(int = 0);

  // Restarts the measurements with the same configuration and leaves the
  // engine Prepared (also after release). Returns 0; -2 when no prepare has
  // succeeded yet, since there is no configuration to restart with; -1 when
  // it runs out of memory, which leaves the engine as it was.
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
