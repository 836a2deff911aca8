#include "processor/phase_check.h"

namespace NORVA {
namespace RadizIzedevuDaza {

// Placeholder until the phase check lands.
class PhaseCheck::Impl {};

PhaseCheck::PhaseCheck(bool) : impl_(std::make_shared<Impl>()) {}
PhaseCheck::~PhaseCheck() = default;
std::string PhaseCheck::name() const { return "phase_check"; }
void PhaseCheck::reset() {}
void PhaseCheck::process(const AudioBlock&) {}
FeatureMap PhaseCheck::get_features() { return {}; }
bool PhaseCheck::has_phase_issue() { return false; }
float PhaseCheck::rms_before_downmix() { return -300.0f; }
float PhaseCheck::rms_after_downmix() { return -300.0f; }

}  // namespace RadizIzedevuDaza
}  // namespace NORVA
