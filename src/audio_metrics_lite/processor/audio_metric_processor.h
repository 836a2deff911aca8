// The interface shared by the metric processors and the records the engine
// hands them.
#ifndef AUDIO_METRICS_LITE_PROCESSOR_AUDIO_METRIC_PROCESSOR_H
#define AUDIO_METRICS_LITE_PROCESSOR_AUDIO_METRIC_PROCESSOR_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace NORVA {
namespace RadizIzedevuDaza {

// Stream parameters given to every processor's prepare.
struct ProcessParams {
  int32_t sample_rate = 0;
  int32_t num_channels = 0;
  // Samples per channel of every full block this processor receives.
  int32_t block_size = 0;
  // Configured analysis duration in samples.
  int32_t max_samples = 0;
};

// One block of planar samples, owned by the engine and valid only during
// the process call. channels holds num_channels pointers and a final null.
struct AudioBlock {
  int32_t num_channels = 0;
  int32_t num_samples = 0;
  const float* const* channels = nullptr;
};

struct FeatureSeries {
  uint16_t flags = 0;
  std::vector<float> values;
  std::string name;
};

// Feature identifier -> series. The identifiers form one space across the
// processors: loudness 2 to 6, clipping 8 and 9, phase 10, RMS 11 to 19.
using FeatureMap = std::map<int, std::vector<FeatureSeries>>;

class AudioMetricProcessor {
 public:
  AudioMetricProcessor() = default;
  virtual ~AudioMetricProcessor() = default;

  AudioMetricProcessor(const AudioMetricProcessor&) = delete;
  AudioMetricProcessor& operator=(const AudioMetricProcessor&) = delete;

  virtual std::string name() const = 0;
  virtual void prepare(const ProcessParams& params);
  virtual void reset() = 0;
  virtual void process(const AudioBlock& block) = 0;
  virtual FeatureMap get_results();
  virtual FeatureMap get_features();
};

}  // namespace RadizIzedevuDaza
}  // namespace NORVA

#endif  // AUDIO_METRICS_LITE_PROCESSOR_AUDIO_METRIC_PROCESSOR_H
