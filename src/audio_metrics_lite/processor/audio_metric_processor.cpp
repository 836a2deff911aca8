#include "processor/audio_metric_processor.h"

namespace NORVA {
namespace RadizIzedevuDaza {

void AudioMetricProcessor::set_params(double value, int count) {
  param_value_ = value;
  param_count_ = count;
}

void AudioMetricProcessor::prepare(const ProcessParams&) {}

void AudioMetricProcessor::finish() {}

FeatureMap AudioMetricProcessor::get_results() { return {}; }

FeatureMap AudioMetricProcessor::get_features() { return {}; }

}  // namespace RadizIzedevuDaza
}  // namespace NORVA
