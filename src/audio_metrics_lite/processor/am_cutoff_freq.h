// Spectral analysis: each channel's long-term power spectrum and the
// bandwidth estimated from it.
#ifndef AUDIO_METRICS_LITE_PROCESSOR_AM_CUTOFF_FREQ_H
#define AUDIO_METRICS_LITE_PROCESSOR_AM_CUTOFF_FREQ_H

#include <array>
#include <vector>

#include "processor/audio_metric_processor.h"

namespace NORVA {
namespace RadizIzedevuDaza {

// [0] unused (0), [1] cutoff frequency, [2] confidence, [3] band roughness,
// [4] spectral centroid, [5..7] speaker figures at 200, 150 and 100 Hz.
using CutoffChannelResult = std::array<float, 8>;

class CutoffFreq {
 public:
  CutoffFreq();
  ~CutoffFreq();

  CutoffFreq(const CutoffFreq&) = delete;
  CutoffFreq& operator=(const CutoffFreq&) = delete;

  void reset();
  void prepare(const ProcessParams& params);
  void process(const AudioBlock& block, int is_last);
  std::vector<CutoffChannelResult> compute_results();
};

}  // namespace RadizIzedevuDaza
}  // namespace NORVA

#endif  // AUDIO_METRICS_LITE_PROCESSOR_AM_CUTOFF_FREQ_H
