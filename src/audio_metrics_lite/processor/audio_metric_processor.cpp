/*
 * Supplies do-nothing defaults, so a processor overrides only the optional hooks it needs.
 */
#include "processor/audio_metric_processor.h"

namespace NORVA {
namespace RadizIzedevuDaza {

void AudioMetricProcessor::prepare(const ProcessParams&) {}

// RMS keeps this empty map; ClipDetection overrides it.
FeatureMap AudioMetricProcessor::get_results() { return {}; }

FeatureMap AudioMetricProcessor::get_features() { return {}; }

}  // namespace RadizIzedevuDaza
}  // namespace NORVA
