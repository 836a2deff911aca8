#include "processor/loudness_meter.h"

namespace NORVA {
namespace RadizIzedevuDaza {

// Placeholder until the loudness meter lands.
class LoudnessMeter::Impl {};

LoudnessMeter::LoudnessMeter(bool) : impl_(std::make_shared<Impl>()) {}
LoudnessMeter::~LoudnessMeter() = default;
std::string LoudnessMeter::name() const { return "loudness_meter"; }
void LoudnessMeter::prepare(const ProcessParams&) {}
void LoudnessMeter::reset() {}
void LoudnessMeter::process(const AudioBlock&) {}
FeatureMap LoudnessMeter::get_results() { return {}; }
FeatureMap LoudnessMeter::get_features() { return {}; }
float LoudnessMeter::integrated_loudness() const { return -300.0f; }
float LoudnessMeter::loudness_range() const { return 0.0f; }
float LoudnessMeter::lra_end() const { return -300.0f; }
float LoudnessMeter::lra_start() const { return -300.0f; }
float LoudnessMeter::max_mom_loud() const { return -300.0f; }
float LoudnessMeter::max_short_term_loud() const { return -300.0f; }

}  // namespace RadizIzedevuDaza
}  // namespace NORVA
