#include "processor/am_rms.h"

namespace NORVA {
namespace RadizIzedevuDaza {

// Placeholder until the RMS statistics land.
class RMS::Impl {};

RMS::RMS(bool) : impl_(std::make_shared<Impl>()) {}
RMS::~RMS() = default;
std::string RMS::name() const { return "rms"; }
void RMS::prepare(const ProcessParams&) {}
void RMS::reset() {}
void RMS::process(const AudioBlock&) {}
FeatureMap RMS::get_features() { return {}; }
float RMS::left_total() const { return -300.0f; }
float RMS::right_total() const { return -300.0f; }
float RMS::peak() const { return -300.0f; }
float RMS::minimum() const { return -300.0f; }
float RMS::dc_offset_left() const { return 0.0f; }
float RMS::dc_offset_right() const { return 0.0f; }
float RMS::std_left() const { return 0.0f; }
float RMS::std_right() const { return 0.0f; }
float RMS::quietest_block_left() const { return 0.0f; }
float RMS::quietest_block_right() const { return 0.0f; }
float RMS::dynamic_range_left() const { return 0.0f; }
float RMS::dynamic_range_right() const { return 0.0f; }
float RMS::background_noise_left() const { return 0.0f; }
float RMS::background_noise_right() const { return 0.0f; }

}  // namespace RadizIzedevuDaza
}  // namespace NORVA
