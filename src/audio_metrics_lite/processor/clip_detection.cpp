#include "processor/clip_detection.h"

namespace NORVA {
namespace RadizIzedevuDaza {

// Placeholder until the detector lands: it counts nothing.
class ClipDetection::Impl {};

ClipDetection::ClipDetection(bool) : impl_(std::make_shared<Impl>()) {}
ClipDetection::~ClipDetection() = default;
std::string ClipDetection::name() const { return "clip_detection"; }
void ClipDetection::prepare(const ProcessParams&) {}
void ClipDetection::reset() {}
void ClipDetection::process(const AudioBlock&) {}
FeatureMap ClipDetection::get_results() { return {}; }
std::vector<uint32_t> ClipDetection::clip_counts() const { return {}; }
std::vector<std::vector<uint32_t>> ClipDetection::clip_positions() const { return {}; }
float ClipDetection::clip_rate() const { return 0.0f; }
std::vector<float> ClipDetection::peak_rates() const { return {0.0f, 0.0f}; }

}  // namespace RadizIzedevuDaza
}  // namespace NORVA
