// Spectral analysis: each channel's long-term power spectrum and the
// bandwidth estimated from it.
#ifndef AUDIO_METRICS_LITE_PROCESSOR_AM_CUTOFF_FREQ_H
#define AUDIO_METRICS_LITE_PROCESSOR_AM_CUTOFF_FREQ_H

#include <memory>
#include <vector>

#include "processor/am_cutoff_freq_ring.h"
#include "processor/audio_metric_processor.h"

namespace dravik {
template <typename T>
class FFT;
struct SpectrumKernels;
}  // namespace dravik

namespace NORVA {
namespace RadizIzedevuDaza {

// One channel's bandwidth figures; all 0 until the channel has a spectrum.
struct CutoffChannelResult {
  float cutoff_frequency = 0.0f;  // Hz
  float confidence = 0.0f;
  // Spread of the levels below the cutoff, dB.
  float band_roughness = 0.0f;
  float spectral_centroid = 0.0f;  // Hz
  // Speaker figures at 200, 150 and 100 Hz.
  float speaker_gain_200hz = 0.0f;
  float speaker_gain_150hz = 0.0f;
  float speaker_gain_100hz = 0.0f;
};

// Estimates one channel's bandwidth figures from its long-term power
// spectrum `power` (bins 0 .. 512 of a 1024-point transform, summed over
// `frame_count` frames at `sample_rate`) into `result`. An empty spectrum
// is logged and leaves `result` as it was.
void ComputeRealFc(std::vector<float> power, int frame_count, int sample_rate,
                   CutoffChannelResult& result);

// How one call cuts frames out of a ring holding `held` samples: `frames`
// frames of 1024 with a hop of 512 from the first `gathered` samples, of
// which `take` come from the ring (the rest are zeros) and `advance` leave
// it. Ordinary blocks keep the last 512 samples as the next overlap; the
// last block rounds its frame count and pads with zeros.
struct FramePlan {
  int frames = 0;
  int take = 0;
  int advance = 0;
  int gathered = 0;
};
FramePlan plan_frames(int held, bool is_last);

// Sums each channel's Hamming-windowed 1024-point power spectra, hop 512,
// and estimates the channel's bandwidth from the sum on request.
class CutoffFreq {
 public:
  static constexpr int kFftSize = 1024;
  static constexpr int kFrameLength = 1024;
  static constexpr int kHop = 512;
  static constexpr int kBins = kFftSize / 2 + 1;

  CutoffFreq();
  ~CutoffFreq();

  CutoffFreq(const CutoffFreq&) = delete;
  CutoffFreq& operator=(const CutoffFreq&) = delete;

  // Clears every channel's spectrum, count, ring and result; the number
  // of channels stays.
  void reset();
  // Sizes the per-channel state for the stream; existing channels keep
  // what they hold. The rings take a whole block plus the carried overlap.
  void prepare(const ProcessParams& params);
  // Adds the frames that the block completes; `is_last` marks the final,
  // shorter block of the stream, which is padded with zeros. A block longer
  // than prepared for grows the ring (allocating) rather than being lost;
  // only if that memory cannot be had is the block dropped, with a log line.
  void process(const AudioBlock& block, int is_last);
  // One record per channel; the spectra are not changed, so repeated calls
  // give the same records.
  std::vector<CutoffChannelResult> compute_results();

  // Empty until the channel's first frame, then kBins values in bin order.
  // Valid until the next call on this object, which (as every call) must
  // not run on two threads at once.
  const std::vector<float>& accumulated_power(int channel) const;
  int frame_count(int channel) const { return frame_count_[channel]; }
  // Samples held back for the channel's next frame.
  int held_samples(int channel) const { return rings_[channel].count(); }

 private:
  bool make_room(int channel, int samples);
  // Adds the magnitudes of the channel's waiting frame, if any.
  void settle_pending_frame(int channel) const;
  // The frames that an ordinary block of `n` samples completes, read in
  // place where they do not begin among the held samples.
  void add_block_frames(int channel, const float* samples, int n);
  // Adds `frames` frames of 1024, hop 512: the first `first_frames` of them
  // from `first` on, the others from `rest` on (unused when there are none).
  void add_frames(int channel, int frames, const float* first, int first_frames,
                  const float* rest);

  // The windowed frame handed to the transform.
  std::vector<float> framed_;
  // The samples taken from a ring for one call, zero-padded for the last
  // block; sized by prepare for the fullest call.
  std::vector<float> gathered_;
  // Symmetric Hamming window, kept in double precision.
  std::vector<double> window_;
  std::shared_ptr<dravik::FFT<float>> fft_;
  // Whether the transform's split output is used, which skips reordering
  // every frame's bins; the sums then stay in the transform's order until
  // read. bin_of_slot_ maps each of the kBins sums to its bin.
  bool split_bins_ = false;
  std::vector<int> bin_of_slot_;
  // The window and power kernels in the fastest form this CPU runs, chosen
  // by prepare.
  const dravik::SpectrumKernels* kernels_ = nullptr;
  // Each channel's sums, in the transform's order (see bin_of_slot_).
  mutable std::vector<std::vector<float>> slot_power_;
  // The same in bin order, filled when read.
  mutable std::vector<std::vector<float>> accumulated_power_;
  // Each channel's transform output (bins 0 .. 512, in split form when
  // split_bins_). With split bins the magnitudes of a block's last frame
  // wait there (frame_pending_) until the channel's next frame is
  // windowed, in the same loop, or until the spectrum is read.
  mutable std::vector<std::vector<float>> bins_;
  mutable std::vector<unsigned char> frame_pending_;
  std::vector<int> frame_count_;
  std::vector<SampleRing> rings_;
  std::vector<CutoffChannelResult> results_;
  // Only sample_rate and num_channels are used after prepare.
  ProcessParams params_;
};

}  // namespace RadizIzedevuDaza
}  // namespace NORVA

#endif  // AUDIO_METRICS_LITE_PROCESSOR_AM_CUTOFF_FREQ_H
