#include "processor/am_cutoff_freq.h"

namespace NORVA {
namespace RadizIzedevuDaza {

// Placeholder until the spectral analysis lands.
CutoffFreq::CutoffFreq() = default;
CutoffFreq::~CutoffFreq() = default;
void CutoffFreq::reset() {}
void CutoffFreq::prepare(const ProcessParams&) {}
void CutoffFreq::process(const AudioBlock&, int) {}
std::vector<CutoffChannelResult> CutoffFreq::compute_results() { return {}; }

}  // namespace RadizIzedevuDaza
}  // namespace NORVA
