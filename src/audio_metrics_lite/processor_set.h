// The processors of one configuration, and the one statement of which hop
// each runs on and when it is on.
#ifndef AUDIO_METRICS_LITE_PROCESSOR_SET_H
#define AUDIO_METRICS_LITE_PROCESSOR_SET_H

#include <memory>
#include <tuple>

#include "engine_config.h"
#include "processor/am_cutoff_freq.h"
#include "processor/am_rms.h"
#include "processor/clip_detection.h"
#include "processor/loudness_meter.h"
#include "processor/phase_check.h"
#include "processor/true_peak_meter.h"

namespace NORVA {
namespace RadizIzedevuDaza {

// The two families; the long one is fed before the short one.
enum class Hop { kLong = 0, kShort = 1 };
constexpr Hop kHops[] = {Hop::kLong, Hop::kShort};
constexpr int kHopCount = 2;

// A processor that is off stays null.
struct ProcessorSet {
  std::unique_ptr<ClipDetection> clip;
  std::unique_ptr<LoudnessMeter> loudness;
  std::unique_ptr<TruePeakMeter> true_peak;
  std::unique_ptr<PhaseCheck> phase;
  std::unique_ptr<RMS> rms;
  std::unique_ptr<CutoffFreq> cutoff;
};

template <typename Processor>
struct Membership {
  std::unique_ptr<Processor> ProcessorSet::*slot;
  Hop hop;
  bool (*is_on)(const ProcessorSwitches&);
  // The loudness meter's prepare clears its measurements, so a restart
  // resets it after prepare, which keeps the position inside the current
  // step; every other processor is reset before it is prepared.
  bool reset_after_prepare;
};

// Building, feeding, restarting and reporting all walk this list, in its
// order: within a family, processors run as listed (the true-peak meter
// right after the loudness meter it belongs to).
inline constexpr auto kMemberships = std::make_tuple(
    Membership<ClipDetection>{&ProcessorSet::clip, Hop::kShort,
                              [](const ProcessorSwitches& on) { return on.clipping; }, false},
    Membership<LoudnessMeter>{&ProcessorSet::loudness, Hop::kShort,
                              [](const ProcessorSwitches& on) { return on.loudness; }, true},
    Membership<TruePeakMeter>{
        &ProcessorSet::true_peak, Hop::kShort,
        [](const ProcessorSwitches& on) { return on.loudness && on.true_peak; }, false},
    Membership<PhaseCheck>{&ProcessorSet::phase, Hop::kShort,
                           [](const ProcessorSwitches& on) { return on.phase_check; }, false},
    Membership<RMS>{&ProcessorSet::rms, Hop::kLong,
                    [](const ProcessorSwitches& on) { return on.rms_stats; }, false},
    Membership<CutoffFreq>{&ProcessorSet::cutoff, Hop::kLong,
                           [](const ProcessorSwitches& on) { return on.cutoff_freq; }, false});

// Hands a processor the options of `config` it takes before its prepare;
// most take none.
template <typename Processor>
void configure(Processor&, const EngineConfig&) {}
inline void configure(LoudnessMeter& meter, const EngineConfig& config) {
  meter.set_zero_padded_gating(config.loudness.zero_padded_gating);
}

// Calls `visit` with every membership, in the list's order.
template <typename Visit>
void for_each_membership(Visit&& visit) {
  std::apply([&visit](const auto&... membership) { (visit(membership), ...); }, kMemberships);
}

// Whether any processor of `hop`'s family is on; a family with none is
// neither built nor fed.
inline bool family_is_on(const ProcessorSwitches& on, Hop hop) {
  bool any = false;
  for_each_membership([&](const auto& membership) {
    any = any || (membership.hop == hop && membership.is_on(on));
  });
  return any;
}

}  // namespace RadizIzedevuDaza
}  // namespace NORVA

#endif  // AUDIO_METRICS_LITE_PROCESSOR_SET_H
